// The face runtime's own ledger and fault table, on the machinery every
// simulated runtime shares (platform/com).
#pragma once

#include "tz_kinect.h"
#include "tzcom/calls.h"
#include "tzcom/com_object.h"

namespace tzface {

tzcom::Runtime& runtime();

using tzcom::answer;
using tzcom::enter;
using tzcom::Gate;
using tzcom::hand_out;
using tzcom::LedgerEntry;
template <class Interface>
using ComObject = tzcom::ComObject<Interface, runtime>;

}  // namespace tzface
