// The external's only export, called once by the host when it loads the
// external. Kept apart so the test programs can link the rest.
#include "object/startup.h"

__attribute__((visibility("default"))) int main() { return tz_orvane_main(); }
