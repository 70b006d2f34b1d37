#include "link/HidTransport.h"

namespace swc {

// The browser has neither hidapi nor Unix sockets; its box comes through WebHID (src/web).
std::unique_ptr<HidBackend> MakeHidapiBackend() { return nullptr; }
std::unique_ptr<HidBackend> MakeUnixSocketBackend(std::string) { return nullptr; }

}  // namespace swc
