#pragma once
// Connecting: one attempt to open the box, its connect sequence, identification and read;
// a box that goes; closing. The window's session finds and identifies by itself, and this
// follows it.
#include <functional>

#include "session/BoxTypes.h"

namespace swc {

class BoxContext;
class BoxRestore;

class BoxConnect {
public:
    // identify: the box answered the connect sequence (the role identifies it, or not).
    BoxConnect(BoxContext& ctx, BoxRestore& restore, std::function<void()> identify)
        : ctx_(ctx), restore_(restore), identify_(std::move(identify)) {}

    void Connect(std::function<void(ConnectResult)> done, ConnectOptions options);
    void ReadSwc(std::function<void(bool)> done);
    void Close();
    bool Found() const { return found_; }
    void ExpectUnplug() { awaitingUnplug_ = true; }
    // Counts the records of the stored data afresh into the box's information.
    void CountStoredData();
    // Drops the connect or read under way: its callback never comes.
    void Abandon();
    // Completes the connect or the read under way once the last event finished it.
    void Settle();

    // A session of its own: the box answered, or went.
    void Identified();
    void LinkLost(bool timeout);
    // The window's session: it found a box, the box went (told before the session acts on
    // it), it read the box's configuration.
    void Seen();
    void Gone(bool timeout);
    void WindowRead();

private:
    // A new box: nothing known of the last one.
    void Forget();
    void SettleConnect();
    void SettleRead();
    void ReadFinished();
    // Ends the connect under way as result.
    void EndConnect(ConnectResult result);
    // The configuration read: what the front ends are told of it, and the kept file's offer.
    void TakeRead();
    void GuardRead();

    BoxContext& ctx_;
    BoxRestore& restore_;
    std::function<void()> identify_;
    std::function<void(ConnectResult)> connectDone_;
    std::function<void(bool)> readDone_;
    bool found_ = false;
    bool readConfig_ = true;
    bool awaitingUnplug_ = false;
};

}  // namespace swc
