#pragma once
// BoxOps: the box operations every front end shares (the command line, the web page and
// the window, over its own session): connect, identify, read, rows, set a row, save
// verified, reset, files, update, diagnostics and the J1850 bus. Each one starts and
// returns at once and completes through its callback on the runtime's loop; a front end
// that blocks runs its loop until the callback comes, the page turns it into a promise.
// It never asks anything: questions are asked first and the answer is passed in.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cfgfile/UpdateConfigKeeper.h"
#include "config/Config.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "diag/DiagRecording.h"
#include "diag/DiagsDecode.h"
#include "diag/J1850.h"
#include "flash/UpdateCommand.h"
#include "session/BoxTypes.h"
#include "session/MainView.h"

namespace swc {

class BoxConnect;
class BoxContext;
class BoxUpdate;
class BoxRestore;
class BoxWrites;
class BoxRows;
class BoxService;
class BoxStreams;
class HidBackend;
class Session;
class THID;
class TSwc;
class SwcView;

// Its hooks (OnLost, OnRowsChanged, ...) are BoxHooks's.
class BoxOps : public BoxHooks {
public:
    // messages get the message boxes (one "OK" each, never waited on); log the status lines.
    // backupFolder: where the configuration is backed up before each write to the box.
    // args and unlockCode: the positional command-line arguments and the code that turns
    // debug mode on, as the window's Session::Start takes them.
    BoxOps(Runtime& runtime, std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
           Messages messages, Lines log = {}, const std::vector<std::string>& args = {},
           const std::string& unlockCode = {});
    // The window's: the operations on a session it owns, supervises and shows (its search,
    // identification and losses go on as before; these follow them). The session outlives
    // this object. The window's own views show progress and results.
    BoxOps(Session& session, std::filesystem::path backupFolder, Messages messages);
    ~BoxOps();
    BoxOps(const BoxOps&) = delete;
    BoxOps& operator=(const BoxOps&) = delete;

    // One attempt to open the box, then its connect sequence, identification and, for a
    // configurable box, the read. Waiting for a box to be plugged in is the caller's.
    void Connect(std::function<void(ConnectResult)> done, ConnectOptions options = {});
    bool Connected() const;
    void SetLimits(const BoxLimits& limits);
    // The last Connect opened a box, whatever came after.
    bool Found() const;
    // Drops the operation under way: its callback never comes, and the link is closed.
    void Abandon();
    // The box went (unplugged, or a request without a reply) since the last Connect.
    bool Lost() const;
    void Close();
    // Forgets a box that went, without a message: taking it away was expected.
    void ExpectUnplug();

    const BoxInfo& Info() const;
    bool CanConfigure() const;
    // The box's mode takes an update (its bootloader runs), connected or not.
    bool CanUpdate() const;
    // An update could be started on the box connected now (Busy aside).
    bool UpdateAllowed() const;
    // An operation waits for its callback.
    bool Busy() const;
    // An update is being programmed.
    bool Updating() const;

    // Reads the box's configuration again (the rows are laid out anew).
    void ReadSwc(std::function<void(bool)> done);
    std::vector<BoxRow> Rows() const;
    const THeadunit* Headunit() const;
    // Selects the feature at position in the head unit's list for one press of a row;
    // why it cannot be done, empty when done.
    std::string SetRow(const BoxRow& row, bool longPress, int position);
    // The same for the row at index in Rows(); "there is no row 7" past them.
    std::string SetRow(int index, bool longPress, int position);
    void ResetRows();
    // Writes the rows shown; Verified only after reading them back from the box.
    void Save(std::function<void(BoxSaveResult)> done);
    // Writes payload as the box's record exactly (a restore), verified as Save is.
    void WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done);
    // Why the last write ended as NoBackup or the last update as NotKept.
    const std::string& BackupError() const;
    // Why the box cannot be configured now (the message a refused operation gave); empty when it can.
    std::string WhyNotConfigurable() const;
    // Why Save would be refused now, so a front end can offer it only when it would be sent.
    SaveBlock SaveBlocked() const;
    // Rows or a head unit chosen and not saved: what the box holds differs from what is
    // shown, so a read, a file, an update or another head unit would drop them. A front
    // end asks before any of those.
    bool Unsaved() const;

    using BoxFile = swc::BoxFile;
    BoxFile FileOfBox() const;
    // The same as the file's data, or why there is none.
    cfgfile::BuildResult CurrentFile() const;
    // The box's configuration has been read and no read is under way.
    bool ReadDone() const;
    // path: where the text came from, when a file; the kept file of an update is known by it.
    FileCheck CheckFile(const std::string& text, const std::filesystem::path& path = {});
    // Writes the file's payload exactly, verified, when every consent its plan needs is
    // given (NeedsConsent and nothing sent otherwise). The kept file of an update goes
    // through RestoreKept.
    void ApplyFile(const std::string& text, const std::vector<cfgfile::ConsentKind>& given,
                   std::function<void(BoxSaveResult)> done, const std::filesystem::path& path = {});
    // The same for a file already read.
    FileCheck CheckFile(const cfgfile::ConfigFileData& data, const std::filesystem::path& path = {});
    void ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                   std::function<void(BoxSaveResult)> done, const std::filesystem::path& path = {});

    bool RestoreOffered() const;
    // What the last read found of a kept file, and the file the offer names.
    cfgfile::KeptVerdict KeptAfterRead() const;
    const std::filesystem::path& OfferedFile() const;
    // The offer's plan (its change list); nothing sent.
    FileCheck RestoreCheck();
    // The user said Yes to the offer: the buttons from before the update, saved verified.
    void RestoreKept(std::function<void(BoxSaveResult)> done);
    // The user said No: the kept file becomes an ordinary backup and is not offered again.
    void DeclineKept();

    // Loads an update file and programs it; progress gets (total, position). The window's,
    // given no path, has its chooser ask for the file. With keepConfig
    // the buttons go to a file first (once the update file has passed its checks); NotKept
    // when that fails.
    // Software that does not look like this product's (the file's, or the box's own) goes
    // only with its consents given (NeedsConsent and nothing sent otherwise; the window's
    // session asks them itself).
    void Update(const std::string& path, bool keepConfig,
                std::function<void(std::uint32_t, std::uint32_t)> progress,
                std::function<void(BoxUpdateResult)> done, const std::vector<UpdateConsent>& given = {});
    // The file the last update kept the buttons in; empty when none.
    const std::filesystem::path& KeptForUpdate() const;

    // Polls the readings every 333 ms until stopped or the box goes. Every reading is
    // recorded first: the recording goes on over stops and starts until cleared, and its
    // times count from the first start after a clear.
    bool StartDiag(std::function<void(const DiagReadings&)> onReadings);
    void StopDiag();
    const DiagRecording& Recording() const;
    void ClearRecording();
    // For tests: the times the readings are recorded with.
    void SetRecordingClock(std::function<DiagStamp()> clock);
    // Polls the bus; every frame, oldest first.
    bool StartJ1850(std::function<void(const TJ1850Frame&)> onFrame);
    // Polls the bus as the window's page does: the monitor keeps its log, static table and
    // filter, and tells view what to redraw; view must outlive this object. onFrame, when
    // set, gets every frame that comes, as above.
    bool StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame = nullptr);
    void StopJ1850();
    // The monitor, for a view's rows and its buttons.
    TJ1850& J1850();

    // The update file's checks, nothing sent: why it cannot be used, empty when it can.
    std::string CheckUpdateFile(const std::string& path);
    using UpdateCheck = swc::UpdateCheck;
    UpdateCheck CheckUpdate(const std::string& path);
    // One button of the service page (debug mode); done once the box has answered the
    // command (or gone), or at once when nothing was sent.
    void Service(int tag, std::function<void(const ServiceOutcome&)> done);

    // For tests: every text a message box of the core would show passes through map first,
    // so a test can reword them all and see that no outcome depends on a message's words.
    void SetMessageMap(std::function<std::string(const std::string&)> map);

    // Debug mode (the unlock code) turned on; the service buttons' captions.
    bool DebugMode() const;
    std::string ServiceCaption(int tag) const;
    // The command line's debug arguments (unlock code, mask, option bits) given after the
    // start, as Session::Start takes them; true when debug mode is on afterwards.
    // Both apply only the option bits debug_option::ForOwnSession keeps.
    bool Unlock(const std::vector<std::string>& args, const std::string& unlockCode);
    // The version field's code: the window's debug option bits.
    void ApplyDebugOptions(std::int32_t options);
    // The window's pages as the session shows or hides them.
    bool SheetVisible(Sheet sheet) const;
    // The "!" marks of the page: the vehicle and the head unit are not identified.
    bool VehicleWarning() const;
    bool HeadunitWarning() const;
    // Counts the records of the stored data afresh (as the window's page does each time it
    // is shown), from the data flash as last read or written; the counts go into Info().
    // Nothing is counted before the configuration was read.
    void CountStoredData();

    // The box as read and its link, for what a caller builds from them (a file of the box).
    const TSwc& Swc() const;
    THID& Link();

    // Chooses the head unit at index in the database's list (ids repeat there), as the
    // window's head-unit list does: the rows are laid out again for its features. Why it
    // cannot be done, empty when done.
    std::string SelectHeadunit(int index);

private:
    class Role;
    class OwnSession;
    class WindowSession;
    // The parts on the context, then the link events heard as role says.
    void MakeParts(std::unique_ptr<Role> role);
    void Routing();
    void Following();
    void Message(const std::string& text, MsgKind kind = MsgKind::Warning);
    // Completes what the last event finished, one operation at a time.
    void Settle();
    // Ends the operation under way before another replaces it.
    void EndUnderway();

    std::unique_ptr<BoxContext> ctx_;  // what the parts share
    std::unique_ptr<Role> role_;       // a session of its own, or the window's
    std::unique_ptr<BoxStreams> streams_;
    std::unique_ptr<BoxService> service_;
    std::unique_ptr<BoxRows> rows_;
    std::unique_ptr<BoxWrites> writes_;
    std::unique_ptr<BoxRestore> restore_;
    std::unique_ptr<BoxUpdate> update_;
    std::unique_ptr<BoxConnect> connect_;
};

}  // namespace swc
