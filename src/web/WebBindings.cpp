// The names JavaScript calls the core by; swc-core.js wraps them as the documented API.
#include <emscripten/bind.h>

#include "web/WebCore.h"
#if SWC_WEB_BOX_MODEL
#include "web/WebBoxModel.h"
#endif

using emscripten::val;

// Registers two C++ classes with embind, so that JavaScript can construct them and call their
// methods by the quoted names. The registration runs while the module starts, before a page can
// use either class. Entries made with function need an object; those made with class_function are
// called on the class itself. SimBox and the simulated entries of WebCore sit under
// SWC_WEB_BOX_MODEL, as their declarations do, so a core built without the box model lacks these
// names altogether. The quoted names are the contract with the JavaScript side: renaming a C++
// method is harmless as long as its string stays.
EMSCRIPTEN_BINDINGS(swc_web) {
#if SWC_WEB_BOX_MODEL
    // Embind picks a constructor by the number of arguments: none gives a box that is opened at
    // once, one takes an array of option words, after which optionError has to be asked whether
    // they were accepted. A second constructor with one argument could not be told apart from the
    // second. An object made from JavaScript lives until its delete() is called, and only then
    // does the destructor close the device. The view from buffer points into the object, so it
    // must not be used after that.
    emscripten::class_<swc::SimBox>("SimBox")
        .constructor<>()
        .constructor<val>()
        .function("optionError", &swc::SimBox::optionError)
        .function("buffer", &swc::SimBox::buffer)
        .function("send", &swc::SimBox::send)
        .function("receive", &swc::SimBox::receive)
        .function("dropNextReply", &swc::SimBox::dropNextReply)
        .function("unplug", &swc::SimBox::unplug)
        .function("replug", &swc::SimBox::replug)
        .function("dataFlash", &swc::SimBox::dataFlash)
        .function("appVersion", &swc::SimBox::appVersion)
        .function("openReport", &swc::SimBox::openReport)
        .class_function("updateFile", &swc::SimBox::updateFile);
#endif

    using swc::WebCore;
    // Text crosses as std::string, while callbacks, arrays and objects cross as val, which keeps a
    // handle on the JavaScript value. Methods that finish later, such as connect, read, save and
    // update, therefore take their callback as the last argument and return nothing. The lone
    // semicolon after the last #endif ends the chain in both builds, so a new entry has to go
    // before it. Moving an entry between function and class_function changes how JavaScript must
    // call it, so it has to follow whether the C++ member is static.
    emscripten::class_<WebCore>("WebCore")
        .constructor<val, std::string, std::string>()
        .function("plugDevice", &WebCore::plugDevice)
#if SWC_WEB_BOX_MODEL
        .function("plugSimulated", &WebCore::plugSimulated)
        .function("replugSimulated", &WebCore::replugSimulated)
#endif
        .function("unplug", &WebCore::unplug)
        .function("simulated", &WebCore::simulated)
        .function("reportIn", &WebCore::reportIn)
        .function("connect", &WebCore::connect)
        .function("close", &WebCore::close)
        .function("end", &WebCore::end)
        .function("expectUnplug", &WebCore::expectUnplug)
        .function("connected", &WebCore::connected)
        .function("busy", &WebCore::busy)
        .function("info", &WebCore::info)
        .function("read", &WebCore::read)
        .function("rows", &WebCore::rows)
        .function("headunit", &WebCore::headunit)
        .function("saveBlocked", &WebCore::saveBlocked)
        .function("unsaved", &WebCore::unsaved)
        .function("headunits", &WebCore::headunits)
        .function("selectHeadunit", &WebCore::selectHeadunit)
        .class_function("countText", &WebCore::countText)
        .class_function("dipPicture", &WebCore::dipPicture)
        .function("setRow", &WebCore::setRow)
        .function("resetRows", &WebCore::resetRows)
        .function("save", &WebCore::save)
        .class_function("limits", &WebCore::limits)
        .class_function("unsavedQuestions", &WebCore::unsavedQuestions)
        .function("fileOfBox", &WebCore::fileOfBox)
        .function("checkFile", &WebCore::checkFile)
        .function("applyFile", &WebCore::applyFile)
        .function("restoreKept", &WebCore::restoreKept)
        .function("declineKept", &WebCore::declineKept)
        .function("checkUpdate", &WebCore::checkUpdate)
        .function("update", &WebCore::update)
        .function("startDiagnostics", &WebCore::startDiagnostics)
        .function("stopDiagnostics", &WebCore::stopDiagnostics)
        .function("startJ1850", &WebCore::startJ1850)
        .function("stopJ1850", &WebCore::stopJ1850)
        .function("recordingCsv", &WebCore::recordingCsv)
        .function("recordingFileName", &WebCore::recordingFileName)
        .function("recordingSize", &WebCore::recordingSize)
        .function("clearRecording", &WebCore::clearRecording)
        .class_function("recordingColumns", &WebCore::recordingColumns)
        .function("recordingPoints", &WebCore::recordingPoints)
        .function("recordingNearest", &WebCore::recordingNearest)
        .function("recordingMarkers", &WebCore::recordingMarkers)
        .class_function("plotLayout", &WebCore::plotLayout)
        .class_function("csvOfReadings", &WebCore::csvOfReadings)
        .class_function("j1850Columns", &WebCore::j1850Columns)
        .function("j1850State", &WebCore::j1850State)
        .function("j1850Rows", &WebCore::j1850Rows)
        .function("j1850Static", &WebCore::j1850Static)
        .function("j1850Text", &WebCore::j1850Text)
        .function("j1850Filter", &WebCore::j1850Filter)
        .function("j1850ClearList", &WebCore::j1850ClearList)
        .function("j1850ClearStatic", &WebCore::j1850ClearStatic)
        .function("serviceButtons", &WebCore::serviceButtons)
        .function("service", &WebCore::service)
        .function("debugMode", &WebCore::debugMode)
        .function("unlock", &WebCore::unlock)
        .function("applyDebugOptions", &WebCore::applyDebugOptions)
        .class_function("debugOptions", &WebCore::debugOptions)
        .class_function("parseNumber", &WebCore::parseNumber)
        .class_function("versionCodeOptions", &WebCore::versionCodeOptions)
        .function("sheets", &WebCore::sheets)
        .function("countStoredData", &WebCore::countStoredData)
        .function("serviceReport", &WebCore::serviceReport)
        .class_function("reportContents", &WebCore::reportContents)
        .class_function("reportLimit", &WebCore::reportLimit)
#if SWC_WEB_BOX_MODEL
        .function("simUnplug", &WebCore::simUnplug)
        .function("simDataFlash", &WebCore::simDataFlash)
        .function("simDropNextReply", &WebCore::simDropNextReply)
#endif
        ;
}
