#pragma once
// Core values as JavaScript values: the shapes API.md documents, built field by field.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cfgfile/ConfigFile.h"
#include "diag/DiagsDecode.h"
#include "session/BoxOps.h"
#include "swc/DipPicture.h"

namespace swc {

emscripten::val Optional(const std::optional<std::string>& text);
emscripten::val Strings(const std::vector<std::string>& items);
const char* ConsentName(cfgfile::ConsentKind kind);
std::string KindName(MsgKind kind);
std::string Css(const Rgb& c);
std::string CssFromBgr(std::uint32_t bgr);
// JavaScript's milliseconds, whole.
std::int64_t Ms(double ms);

emscripten::val InfoValue(const BoxOps& ops, bool simulated);
emscripten::val RowsValue(const std::vector<BoxRow>& rows);
emscripten::val HeadunitValue(const THeadunit* h, bool features);
emscripten::val DipPictureValue(const std::vector<DipPrimitive>& picture);
// { ok, error, consents: [{ kind, question }], changes, also, question, unchanged, kept }
emscripten::val PlanValue(const FileCheck& c);
emscripten::val FileValue(const BoxOps::BoxFile& f);
// { error, consents: [{ kind, question }] }
emscripten::val UpdateCheckValue(const BoxOps::UpdateCheck& check);
emscripten::val ReadingsValue(const DiagReadings& d);

// The kinds among `kinds` whose names the page gave (the Yes answers to a plan's questions).
template <typename Kind, typename NameOf>
std::vector<Kind> KindsNamed(const emscripten::val& names, std::initializer_list<Kind> kinds, NameOf nameOf) {
    std::vector<Kind> given;
    for (const std::string& name : emscripten::vecFromJSArray<std::string>(names))
        for (const Kind kind : kinds)
            if (name == nameOf(kind)) given.push_back(kind);
    return given;
}

}  // namespace swc
