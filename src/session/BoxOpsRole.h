#pragma once
// How the shared operations stand to their session: a session of their own, which they
// identify, bound and close themselves and whose views are plain data; or the window's,
// which searches, identifies, shows and closes by itself while the operations follow.
// One interface, one implementation each. Only BoxOps's own sources include this.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/BoxOps.h"

namespace swc {

class BoxOps::Role {
public:
    using Progress = std::function<void(std::uint32_t, std::uint32_t)>;
    static std::unique_ptr<Role> OwnSession();
    static std::unique_ptr<Role> WindowSession();
    virtual ~Role() = default;

    // Hears the session's link events.
    virtual void Subscribe(BoxOps& box) = 0;
    // The box answered the connect sequence.
    virtual void Identify(BoxOps& box) = 0;
    // A write read back and not as sent.
    virtual void WriteNotConfirmed(BoxOps& box) = 0;
    // Why an update cannot start now is told and true returned; false when it may start.
    virtual bool RefuseUpdate(BoxOps& box) = 0;
    // Starts the update of path (the window's chooser asks for one when empty), then bounds it.
    virtual void StartUpdate(BoxOps& box, const std::string& path, Progress progress) = 0;
    virtual void GuardUpdate(BoxOps& box) = 0;
    // The update has ended.
    virtual void UpdateEnded(BoxOps& box) = 0;
};

}  // namespace swc
