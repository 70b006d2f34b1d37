#pragma once
// What every front end asks before rows not saved are dropped: one text for each way they can
// be lost, so the window and the page ask in the same words.
namespace swc::unsaved {

inline constexpr const char* kReload = "Reload from the interface and lose the changes that are not saved?";
inline constexpr const char* kHeadunit =
    "The rows you changed and did not save are laid out again for the new head unit. Go on?";
inline constexpr const char* kLoad = "Load a file and lose the changes that are not saved?";
inline constexpr const char* kUpdate =
    "Update the interface's software and lose the changes that are not saved?";
inline constexpr const char* kDisconnect = "Disconnect and lose the changes that are not saved?";

}  // namespace swc::unsaved
