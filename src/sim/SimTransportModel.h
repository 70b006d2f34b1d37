#pragma once
// How the virtual interface's transport behaves towards the link's threads.
#include <memory>
#include <string_view>

#include "link/HidTransport.h"
#include "sim/SimDevice.h"

namespace swc {

enum class SimTransportModel {
    Wakeable,  // a read returns at once when woken (as the socket transport does)
    Hidapi,    // as hidapi: a read cannot be woken before its timeout, a write takes a
               // full-speed frame (1 ms) per report
};

std::string_view SimTransportModelName(SimTransportModel model);

// The hidapi-like transport over an opened device.
std::unique_ptr<HidTransport> MakeHidapiModelTransport(std::shared_ptr<SimDevice> device);

}  // namespace swc
