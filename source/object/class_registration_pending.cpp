// Until the classes exist, registration only keeps its place in the load.
#include "object/class_registration.h"
#include "object/startup.h"

