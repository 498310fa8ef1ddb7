// The sensor runtime's own ledger and fault table, on the machinery every
// simulated runtime shares (platform/com).
#pragma once

#include <string>
#include <vector>

#include "tz_kinect.h"
#include "tzcom/calls.h"
#include "tzcom/com_object.h"

namespace tzsensor {

tzcom::Runtime& runtime();

using tzcom::answer;
using tzcom::enter;
using tzcom::Gate;
using tzcom::hand_out;
using tzcom::hand_out_or_none;
using tzcom::LedgerEntry;
template <class Interface>
using ComObject = tzcom::ComObject<Interface, runtime>;

// The audio beam's calls, listed with the sensor's own.
const std::vector<std::string>& audio_call_names();

}  // namespace tzsensor
