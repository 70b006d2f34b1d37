#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "config/Config.h"
#include "config/IntConv.h"

// The document parser: native builds load the built-in document with it at start; the
// browser build gets the tables it produced at build time instead (swc-config-tables).
namespace swc {

namespace {

// Stands in for an absent log, so the loader's lines need no null checks.
class SilentLog : public AppLog {
public:
    void AppendLog(const std::string&) override {}
    bool DebugEnabled(std::int32_t) const override { return false; }
};

// Fills a TConfig from a parsed document; reports through whichever ports are present.
class Loader {
public:
    Loader(TConfig& config, Dialogs* dialogs, AppLog* log)
        : config_(config), dialogs_(dialogs), log_(log != nullptr ? *log : silentLog_) {}

    void Run(std::span<const std::uint8_t> bytes) {
        pugi::xml_document doc;
        // The parser copies the bytes; nothing refers to them afterwards.
        const pugi::xml_parse_result result =
            doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
        if (result.status != pugi::status_ok) {
            ShowError("Configuration file appears to be corrupt (Error code: mongoose)");
            return;
        }
        // A missing root or list is an empty node: its step finds no rows.
        const pugi::xml_node root = doc.child("CALZOR");
        ParseVehicles(root.child("VehicleList"));
        ParseHeadunits(root.child("HeadunitList"));
        ParseButtons(root.child("VehicleButtonList"));
        ParseLanguage(root.child("Language"));
        LogDebug(log_, kDebugConfig, "finished parsing config");
        config_.Loaded = true;
    }

private:
    // Calls f for each direct child element named exactly row; comments and other
    // elements are skipped.
    template <typename F>
    static void ForEachRow(const pugi::xml_node& list, const char* row, F f) {
        for (const pugi::xml_node& node : list.children()) {
            if (node.type() == pugi::node_element && std::strcmp(node.name(), row) == 0) f(node);
        }
    }

    static std::string Attr(const pugi::xml_node& node, const char* name) {
        return node.attribute(name).as_string();
    }

    static std::optional<std::int32_t> IntAttr(const pugi::xml_node& node, const char* name) {
        return StrToInt(node.attribute(name).as_string());
    }

    void ParseVehicles(const pugi::xml_node& list) {
        ForEachRow(list, "Vehicle", [this](const pugi::xml_node& node) {
            const auto id = IntAttr(node, "id");
            std::string name = Attr(node, "name");
            if (!id || name.empty()) {
                LogDebug(log_, kDebugConfig, "error parsing vehicle");
                return;
            }
            LogDebug(log_, kDebugConfig, "vehicle id = %d name = %s", *id, name.c_str());
            config_.VehicleNames.push_back(std::move(name));
            config_.VehicleIndex.try_emplace(*id, config_.VehicleNames.size() - 1);
        });
    }

    void ParseHeadunits(const pugi::xml_node& list) {
        ForEachRow(list, "Headunit", [this](const pugi::xml_node& node) {
            const std::string idText = Attr(node, "id");
            std::string name = Attr(node, "name");
            // The id is written as bare hexadecimal digits ("110" is 0x110).
            const auto id = idText.empty() ? std::nullopt : StrToInt("0x" + idText);
            if (name.empty() || !id) {
                ShowError("Error occured parsing Headunit element");
                return;
            }
            THeadunit& unit = config_.Headunits.emplace_back();
            unit.Name = std::move(name);
            unit.Id = *id;
            LogDebug(log_, kDebugConfig, "head id = %03x name = %s", static_cast<unsigned>(unit.Id),
                     unit.Name.c_str());
            ForEachRow(node, "Feature", [this, &unit](const pugi::xml_node& featureNode) {
                const auto featureId = IntAttr(featureNode, "id");
                std::string text = Attr(featureNode, "text");
                if (!featureId || text.empty()) {
                    ShowError("Error occured parsing Feature element");
                    return;
                }
                LogDebug(log_, kDebugConfig, "Feature id = %d text = %s", *featureId, text.c_str());
                unit.Features.push_back({std::move(text), *featureId});
            });
        });
    }

    void ParseButtons(const pugi::xml_node& list) {
        ForEachRow(list, "Button", [this](const pugi::xml_node& node) {
            const auto mask = IntAttr(node, "mask");
            std::string text = Attr(node, "text");
            if (!mask || text.empty()) return;  // dropped without a word, by design of the table
            const std::int32_t defaultFeature = IntAttr(node, "defaultfeature").value_or(0);
            LogDebug(log_, kDebugConfig, "vehicle button mask = %08X text = %s defaultfeature = %d",
                     static_cast<unsigned>(*mask), text.c_str(), defaultFeature);
            config_.Buttons.push_back({std::move(text), *mask, defaultFeature});
        });
    }

    void ParseLanguage(const pugi::xml_node& language) {
        ForEachRow(language, "Text", [this](const pugi::xml_node& node) {
            const auto id = IntAttr(node, "id");
            std::string text = Attr(node, "string");
            if (!id || text.empty()) {
                // An id that does not convert is reported as 0.
                LogDebug(log_, kDebugConfig, "Error parsing lang: %d = %s", id.value_or(0), text.c_str());
                return;
            }
            // Texts are placed by order; the id only has to convert.
            config_.Language.Texts.push_back(std::move(text));
        });
    }

    void ShowError(const char* text) {
        if (dialogs_ != nullptr) dialogs_->ShowMessage(text, MsgKind::Error, MsgButtons::Ok);
    }

    TConfig& config_;
    Dialogs* dialogs_;
    SilentLog silentLog_;
    AppLog& log_;
};

}  // namespace

TConfig::TConfig(std::span<const std::uint8_t> document, Dialogs* dialogs, AppLog* log) {
    Loader(*this, dialogs, log).Run(document);
}

TConfig LoadBuiltInConfig(Dialogs* dialogs, AppLog* log) {
    return TConfig(BuiltInConfigDocument(), dialogs, log);
}

}  // namespace swc
