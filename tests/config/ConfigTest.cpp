/*
 * Checks the database loader twice over: against the document built into the program, whose
 * tables, texts and form are pinned down, and against small documents that each show one loading
 * rule. Most tests construct a TConfig through Loaded, which records the message boxes and log
 * lines raised during construction, and then compare tables, boxes and lines. A row that cannot be
 * used costs only itself, while a document that is not well formed costs the whole database. The
 * last test alone uses the shared instance behind GetConfig, and it depends on being the first to
 * do so in its process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/Config.h"
#include "support/Fakes.h"

namespace swc {
namespace {

using test::MemoryAppLog;
using test::ScriptedDialogs;

// Boxes are compared with these texts as a whole, so the spelling here has to match the loader's
// letter for letter.
constexpr const char* kCorrupt = "Configuration file appears to be corrupt (Error code: mongoose)";
constexpr const char* kBadHeadunit = "Error occured parsing Headunit element";
constexpr const char* kBadFeature = "Error occured parsing Feature element";
// What GetLangText returns for an index with no text.
constexpr const char* kUnknown = "??? Unknown ???";

// A view without a copy: the text must stay alive as long as the span is used.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The view outlives the local doc, so it relies on the built-in bytes themselves staying in place.
std::string_view BuiltInText() {
    const auto doc = BuiltInConfigDocument();
    return {reinterpret_cast<const char*>(doc.data()), doc.size()};
}

// Loads a document with recording ports.
struct Loaded {
    // Members are constructed in the order they are declared, whatever this list says. The dialogs
    // and the log must stay above config, because the TConfig constructor already reports to them.
    explicit Loaded(std::string_view xml) : config(Bytes(xml), &dialogs, &log) {}
    ScriptedDialogs dialogs;
    MemoryAppLog log;
    TConfig config;
};

std::vector<std::string> FeatureTexts(const THeadunit& unit) {
    std::vector<std::string> out;
    for (const TFeature& f : unit.Features) out.push_back(f.Text);
    return out;
}

// Leaves out the first letter so that both "Error parsing lang" and "error parsing vehicle" are
// found.
bool HasErrorLine(const MemoryAppLog& log) {
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [](const std::string& l) { return l.find("rror") != std::string::npos; });
}

// ---- the shipped document ----

TEST(ShippedConfig, LoadsEveryTableWithoutComplaint) {
    Loaded l(BuiltInText());
    const TConfig& c = l.config;

    EXPECT_TRUE(l.dialogs.shown.empty());
    EXPECT_FALSE(HasErrorLine(l.log));
    ASSERT_FALSE(l.log.lines.empty());
    EXPECT_EQ(l.log.lines.back(), "finished parsing config");

    EXPECT_TRUE(c.Loaded);
    EXPECT_EQ(c.VehicleNames.size(), 124u);
    // An index as long as the name list means that no vehicle id repeats, since a repeated id adds
    // a name but no index entry.
    EXPECT_EQ(c.VehicleIndex.size(), 124u);

    // Head units with their patch-lead ids read as hexadecimal.
    ASSERT_EQ(c.Headunits.size(), 6u);
    const std::vector<std::pair<std::string, std::int32_t>> units = {
        {"JVC", 0x110},     {"Kenwood", 0x011}, {"Panasonic", 0x001},
        {"Clarion", 0x100}, {"Alpine", 0x010},  {"Sony / Pioneer", 0x000}};
    // In the order of the units above; they add up to the 62 feature lines counted in the debug
    // log test.
    const std::size_t featureCounts[] = {11, 11, 8, 9, 11, 12};
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(c.Headunits[i].Name, units[i].first);
        EXPECT_EQ(c.Headunits[i].Id, units[i].second) << units[i].first;
        EXPECT_EQ(c.Headunits[i].Features.size(), featureCounts[i]) << units[i].first;
    }
    EXPECT_EQ(FeatureTexts(c.Headunits[3]),
              (std::vector<std::string>{"Volume Up", "Volume Down", "Track Up", "Track Down", "Source",
                                        "Mute", "Pickup", "Hangup", "Band"}));
    EXPECT_EQ(c.Headunits[5].Features[8].Id, 10);
    EXPECT_EQ(c.Headunits[5].Features[8].Text, "Phone");

    // The row with mask 2^31 does not convert and is dropped without a word.
    ASSERT_EQ(c.Buttons.size(), 31u);
    EXPECT_EQ(c.Buttons[0].Text, "Volume up");
    EXPECT_EQ(c.Buttons[30].Text, "Unused2 hold");
    EXPECT_EQ(c.Buttons[11].DefaultFeature, 11);
    // Button 27 is the hold of button 11 (11 + 16). A hold shares its short press's text but has a
    // default of its own: 12 here against 11.
    EXPECT_EQ(c.Buttons[27].DefaultFeature, 12);

    ASSERT_EQ(c.Language.Texts.size(), 21u);
    EXPECT_EQ(GetLangText(c.Language, 0), "Interface detected, checking...");
    // The placeholders come back untouched, as filling them in is left to the caller.
    EXPECT_EQ(GetLangText(c.Language, 2), "Connected to interface, application software version V%d.%d");
    EXPECT_EQ(GetLangText(c.Language, 18),
              "The interface software is too old. Please update the interface software. ");
    EXPECT_EQ(GetLangText(c.Language, 19),
              "The interface software is newer than this software. Please update this software. ");
    EXPECT_EQ(GetLangText(c.Language, 20), "No update is required as no changes have been made");
    // Index 21 is one past the last text, and 4294967295 is what -1 becomes as an unsigned 32-bit
    // number. Both must give the fallback instead of reading outside the list.
    EXPECT_EQ(GetLangText(c.Language, 21), kUnknown);
    EXPECT_EQ(GetLangText(c.Language, 4294967295u), kUnknown);

    // An id without a vehicle gives an empty name, whether it lies inside 0..255, like 1, or
    // outside, like 256 and -1.
    EXPECT_EQ(GetVehicleName(c, 1), "");
    // The spaces around a name are part of the data and are not trimmed.
    EXPECT_EQ(GetVehicleName(c, 0), " Analog Learning ");
    EXPECT_EQ(GetVehicleName(c, 8), " Kia CAN");
    EXPECT_EQ(GetVehicleName(c, 235), " Chrysler 300C");
    EXPECT_EQ(GetVehicleName(c, 255), " Saab 93 SW ");
    EXPECT_EQ(GetVehicleName(c, 256), "");
    EXPECT_EQ(GetVehicleName(c, -1), "");
}

// Each name points at the text it is named for: a misnumbered id shows another message.
TEST(ShippedConfig, EachTextIdNamesItsText) {
    Loaded l(BuiltInText());
    const TConfig& c = l.config;
    const struct {
        TextId id;
        std::string_view starts;
    } cases[] = {
        {TextId::Checking, "Interface detected"},
        {TextId::NoInterface, "No interface detected"},
        {TextId::ConnectedApplication, "Connected to interface, application"},
        {TextId::DiagnosticsOnly, "Interface states that it currently only supports"},
        {TextId::RemovePower, "To change SWC controls"},
        {TextId::NotSupported, "This interface is not supported"},
        {TextId::ConnectedBootloader, "Connected to interface, application"},
        {TextId::Incompatible, "An interface was detected but"},
        {TextId::LostCommunication, "Lost communication"},
        {TextId::Reconnecting, "Lost connection to interface, attempting"},
        {TextId::HeadunitUnknown, "Head unit could not be identified"},
        {TextId::VehicleUnknown, "Vehicle could not be identified"},
        {TextId::RowsReset, "The stalk configuration has been reset"},
        {TextId::EraseQuestion, "This will erase all user data"},
        {TextId::RecoveryMode, "This interface is in recovery mode"},
        {TextId::UnableToLoad, "Unable to load file"},
        {TextId::Updated, "Updated successfully"},
        {TextId::UpdateFailed, "The update failed !"},
        {TextId::SoftwareTooOld, "The interface software is too old"},
        {TextId::SoftwareTooNew, "The interface software is newer"},
        {TextId::NoChanges, "No update is required"},
    };
    // An id past the end of the list fails here too, since the fallback text begins like none of
    // these.
    for (const auto& t : cases)
        EXPECT_TRUE(GetLangText(c.Language, t.id).starts_with(t.starts))
            << static_cast<std::uint32_t>(t.id) << ": " << GetLangText(c.Language, t.id);
}

TEST(ShippedConfig, DebugLinesAreExactAndOnlyUnderTheirCategory) {
    // The double space after "name =" is no slip: the name itself starts with a space. Head unit
    // ids are printed as three hexadecimal digits and button masks as eight, both padded with
    // zeros.
    Loaded l(BuiltInText());
    for (const char* line :
         {"vehicle id = 8 name =  Kia CAN", "vehicle id = 255 name =  Saab 93 SW ",
          "head id = 110 name = JVC", "head id = 011 name = Kenwood", "head id = 000 name = Sony / Pioneer",
          "Feature id = 15 text = Band", "vehicle button mask = 00000001 text = Volume up defaultfeature = 1",
          "vehicle button mask = 40000000 text = Unused2 hold defaultfeature = 0"}) {
        EXPECT_EQ(l.log.Count(line), 1) << line;
    }
    // 124 vehicles + 6 head units + 62 features + 31 buttons + the closing line
    EXPECT_EQ(l.log.lines.size(), 124u + 6u + 62u + 31u + 1u);

    struct Setting {
        bool debugMode;
        std::int32_t mask;
    };
    // The lines need debug mode and their category bit together. The first setting has the bits
    // but no debug mode; the second lacks only bit 0x20 (0x7F - 0x5F); the third has no bits at
    // all. Even the closing line must stay out, while the load still succeeds.
    for (const Setting s : {Setting{false, 0x7F}, Setting{true, 0x5F}, Setting{true, 0}}) {
        MemoryAppLog quiet;
        quiet.debugMode = s.debugMode;
        quiet.mask = s.mask;
        TConfig c(BuiltInConfigDocument(), nullptr, &quiet);
        EXPECT_TRUE(c.Loaded);
        EXPECT_TRUE(quiet.lines.empty()) << "mode " << s.debugMode << " mask " << s.mask;
    }
}

// A head unit is found by its place, not its id: ids repeat in the list.
TEST(ShippedConfig, AHeadunitIsFoundByItsPlaceInTheList) {
    const TConfig c(BuiltInConfigDocument(), nullptr, nullptr);
    ASSERT_FALSE(c.Headunits.empty());
    for (std::size_t i = 0; i < c.Headunits.size(); ++i)
        EXPECT_EQ(HeadunitIndex(c, &c.Headunits[i]), static_cast<int>(i)) << c.Headunits[i].Name;
    // Equal in name and id but at another address. HeadunitIndex compares addresses, so only a
    // pointer into this config's own list is found; a copy or a null pointer gives -1.
    const THeadunit copy = c.Headunits.back();
    EXPECT_EQ(HeadunitIndex(c, &copy), -1);
    EXPECT_EQ(HeadunitIndex(c, nullptr), -1);
}

TEST(ShippedConfig, DataKeepsItsInvariants) {
    const TConfig c(BuiltInConfigDocument(), nullptr, nullptr);

    // Vehicle ids unique and ascending in 0..255: the index maps them to positions in order.
    std::size_t expected = 0;
    for (const auto& [id, pos] : c.VehicleIndex) {
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 255);
        // Counts along with the ids: the lowest id must map to position 0, the next to 1, so the
        // document's rows are in id order without gaps in the positions.
        EXPECT_EQ(pos, expected++);
        const std::string& name = c.VehicleNames[pos];
        // With at least two characters, the leading and trailing space checked below cannot be the
        // same one.
        ASSERT_GE(name.size(), 2u);
        EXPECT_EQ(name.front(), ' ') << id;
        // Compares two truth values, so it fails both ways: when another vehicle lacks its
        // trailing space and when one of these two gains it.
        EXPECT_EQ(name.back() == ' ', id != 8 && id != 235) << id << " \"" << name << "\"";
    }

    // One bit per button; each hold button mirrors its short press 16 bits up.
    std::set<std::int32_t> offered;
    // Gathers the feature ids of all head units together. A default has to be 0 or offered by at
    // least one unit, not by every one.
    for (const THeadunit& h : c.Headunits)
        for (const TFeature& f : h.Features) offered.insert(f.Id);
    for (std::size_t i = 0; i < c.Buttons.size(); ++i) {
        // Row i must carry bit i: row 0 has mask 1 and row 30 has 0x40000000. A reordered or
        // missing row shifts the rest and fails.
        EXPECT_EQ(static_cast<std::uint32_t>(c.Buttons[i].Mask), 1u << i) << i;
        if (i >= 16) {
            EXPECT_EQ(c.Buttons[i].Text, c.Buttons[i - 16].Text + " hold");
        }
        const std::int32_t df = c.Buttons[i].DefaultFeature;
        EXPECT_TRUE(df == 0 || offered.count(df) == 1) << c.Buttons[i].Text;
    }

    // A set drops duplicates, so equal sizes mean that each head unit has an id of its own.
    std::set<std::int32_t> unitIds;
    for (const THeadunit& h : c.Headunits) unitIds.insert(h.Id);
    EXPECT_EQ(unitIds.size(), c.Headunits.size());
}

TEST(ShippedConfig, DocumentHasItsFormAndIsEmbeddedByteForByte) {
    const std::string_view doc = BuiltInText();
    ASSERT_GT(doc.size(), 2u);
    EXPECT_TRUE(doc.starts_with("<CALZOR>\r\n")) << "no declaration, no byte-order mark";
    EXPECT_EQ(doc.find("<?"), std::string_view::npos);
    EXPECT_TRUE(doc.ends_with("</CALZOR>\r\n"));

    // True while only tabs have been seen since the last line break. In "\t<a b" the '<' clears it
    // and the later space passes; in "\t <a" it is still true at the space, which fails.
    bool lineStart = true;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative; as unsigned it compares,
        // and prints, as its real value.
        const unsigned char ch = static_cast<unsigned char>(doc[i]);
        ASSERT_TRUE(ch == '\t' || ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7F))
            << "byte " << int(ch) << " at " << i;
        // Together with the LF check below this leaves CR LF as the only line break: a CR needs an
        // LF after it, an LF a CR before it.
        if (ch == '\r') {
            ASSERT_TRUE(i + 1 < doc.size() && doc[i + 1] == '\n') << "bare CR at " << i;
        }
        if (ch == '\n') {
            ASSERT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at " << i;
        }
        ASSERT_FALSE(lineStart && ch == ' ') << "space indentation at " << i;
        if (ch == '\n')
            lineStart = true;
        else if (ch != '\t')
            lineStart = false;
    }

    // Binary mode keeps the CR LF pairs. Text mode on Windows would turn each into a single LF and
    // the comparison would fail.
    std::ifstream file(SWC_CONFIG_XML_PATH, std::ios::binary);
    ASSERT_TRUE(file) << SWC_CONFIG_XML_PATH;
    const std::string onDisk{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(onDisk, doc);
}

// ---- the loader's rules, on small documents ----

TEST(ConfigLoader, VehiclesKeepTheFirstRowOfARepeatedIdAndLogBadRows) {
    // The row with id 9 and an empty name is dropped before it can claim the id, so the later row
    // " 9" gets it; a leading space in an id is accepted. An element with another tag is passed
    // over without a log line.
    Loaded l(R"(<CALZOR><VehicleList>
        <Vehicle id="7" name="first"/>
        <!-- a comment between rows -->
        <Vehicle id="7" name="second"/>
        <Other id="9" name="not a row"/>
        <Vehicle id="x" name="bad id"/>
        <Vehicle id="9" name=""/>
        <Vehicle id=" 9" name="nine"/>
    </VehicleList></CALZOR>)");
    const TConfig& c = l.config;
    // Both rows with id 7 add a name, but the index keeps the first: 7 maps to position 0 and 9 to
    // position 2.
    EXPECT_EQ(c.VehicleNames, (std::vector<std::string>{"first", "second", "nine"}));
    EXPECT_EQ(c.VehicleIndex.size(), 2u);
    EXPECT_EQ(GetVehicleName(c, 7), "first");
    EXPECT_EQ(GetVehicleName(c, 9), "nine");
    // One for the id "x" and one for the empty name.
    EXPECT_EQ(l.log.Count("error parsing vehicle"), 2);
    EXPECT_TRUE(l.dialogs.shown.empty());
}

TEST(ConfigLoader, TextsArePlacedByOrderAndAnEmptyOneShiftsTheRest) {
    // The ids 5, 3 and 9 do not place the texts; they land at 0, 1 and 2 as they come. The first
    // Language element is used whatever its name, and the second adds nothing.
    Loaded byOrder(R"(<CALZOR>
        <Language name="German"><Text id="5" string="five"/><Text id="3" string="three"/>
            <Text id="9" string="nine"/></Language>
        <Language name="English"><Text id="0" string="ignored"/></Language>
    </CALZOR>)");
    EXPECT_EQ(byOrder.config.Language.Texts, (std::vector<std::string>{"five", "three", "nine"}));

    std::string doc = "<CALZOR><Language name=\"English\">";
    // Writes 21 texts with number 3 empty. The empty one is left out, which leaves 20 and moves
    // each later text down by one: index 3 gives "text 4" and index 19 gives "text 20".
    for (int id = 0; id <= 20; ++id) {
        const std::string text = id == 3 ? "" : "text " + std::to_string(id);
        doc += "<Text id=\"" + std::to_string(id) + "\" string=\"" + text + "\"/>";
    }
    // A text whose id does not convert is logged under id 0 and not added.
    doc += "<Text id=\"abc\" string=\"no id\"/></Language></CALZOR>";
    Loaded shifted(doc);
    const TLanguage& lang = shifted.config.Language;
    EXPECT_EQ(lang.Texts.size(), 20u);
    EXPECT_EQ(GetLangText(lang, 2), "text 2");
    EXPECT_EQ(GetLangText(lang, 3), "text 4");
    EXPECT_EQ(GetLangText(lang, 19), "text 20");
    EXPECT_EQ(GetLangText(lang, 20), kUnknown);
    EXPECT_EQ(shifted.log.Count("Error parsing lang: 3 = "), 1);
    EXPECT_EQ(shifted.log.Count("Error parsing lang: 0 = no id"), 1);
    EXPECT_TRUE(shifted.dialogs.shown.empty());
}

TEST(ConfigLoader, HeadunitIdsAreHexDigitsAndBadRowsGetOneBoxEach) {
    // An id may hold hexadecimal digits only: no "0x", no trailing space, not empty, and no more
    // than 32 bits, which the nine digits of F exceed. A refused unit takes its features with it,
    // while a refused feature leaves its unit in the list. The Note element is passed over without
    // a box.
    Loaded l(R"(<CALZOR><HeadunitList>
        <Headunit name="A" id="1A0"><Feature id="1" text="One"/></Headunit>
        <Headunit name="B" id="011"/>
        <Headunit name="C" id="0x110"><Feature id="2" text="lost with its unit"/></Headunit>
        <Headunit name="D" id=""/>
        <Headunit name="" id="100"/>
        <Headunit name="E" id="110 "/>
        <Headunit name="F" id="123456789"/>
        <Headunit name="G" id="001">
            <Feature id="x" text="bad id"/>
            <Feature id="4" text=""/>
            <Note id="5" text="not a feature"/>
            <Feature id="19" text="Voice Recognition"/>
        </Headunit>
        <Headunit name="H" id="010"><Feature text="no id"/></Headunit>
    </HeadunitList></CALZOR>)");
    const TConfig& c = l.config;
    ASSERT_EQ(c.Headunits.size(), 4u);
    EXPECT_EQ(c.Headunits[0].Id, 0x1A0);
    EXPECT_EQ(FeatureTexts(c.Headunits[0]), std::vector<std::string>{"One"});
    // The digits "011" are hexadecimal: 0x011 is 17, not 11.
    EXPECT_EQ(c.Headunits[1].Id, 17);
    EXPECT_EQ(c.Headunits[2].Name, "G");
    ASSERT_EQ(c.Headunits[2].Features.size(), 1u);
    EXPECT_EQ(c.Headunits[2].Features[0].Id, 19);
    EXPECT_EQ(c.Headunits[3].Name, "H");
    // H lost its only feature but stays as a unit with an empty list.
    EXPECT_TRUE(c.Headunits[3].Features.empty());

    // Five for the units C, D, the nameless one, E and F, then three for features: two in G and
    // one in H. The boxes follow the order of the document.
    const std::vector<std::string> boxes = {kBadHeadunit, kBadHeadunit, kBadHeadunit, kBadHeadunit,
                                            kBadHeadunit, kBadFeature,  kBadFeature,  kBadFeature};
    EXPECT_EQ(l.dialogs.Texts(), boxes);
    for (const auto& shown : l.dialogs.shown) {
        EXPECT_EQ(shown.kind, MsgKind::Error);
        EXPECT_EQ(shown.buttons, MsgButtons::Ok);
    }
    // The log prints the id in lower case, whatever the document used.
    EXPECT_EQ(l.log.Count("head id = 1a0 name = A"), 1);
    EXPECT_TRUE(c.Loaded);
}

TEST(ConfigLoader, ButtonsSkipBadRowsSilentlyAndDefaultTheirFeatureToZero) {
    // A number may have a space before it but not after it. A default feature that does not
    // convert becomes 0 and the row stays; a bad mask or an empty text drops the row. A leading $
    // marks a hexadecimal mask.
    Loaded l(R"(<CALZOR><VehicleButtonList>
        <Button mask="1" text="spaced before" defaultfeature=" 7"/>
        <Button mask="2" text="spaced after" defaultfeature="7 "/>
        <Button mask="4" text="missing"/>
        <Button mask="abc" text="bad mask" defaultfeature="1"/>
        <Button mask="8" text="" defaultfeature="1"/>
        <Button mask="$80000000" text="top bit" defaultfeature="2"/>
    </VehicleButtonList></CALZOR>)");
    const auto& b = l.config.Buttons;
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].DefaultFeature, 7);
    EXPECT_EQ(b[1].DefaultFeature, 0);
    EXPECT_EQ(b[2].DefaultFeature, 0);
    EXPECT_EQ(b[3].Text, "top bit");
    // 0x80000000 sets the sign bit of a 32-bit integer, so the mask is kept as the most negative
    // value.
    EXPECT_EQ(b[3].Mask, INT32_MIN);
    EXPECT_TRUE(l.dialogs.shown.empty());
    EXPECT_FALSE(HasErrorLine(l.log));
}

TEST(ConfigLoader, AnotherRootOrMissingListsLoadEmptyWithoutMessage) {
    // A well-formed document without the expected content still counts as loaded. The vehicle in
    // the first one is ignored because it sits under another root.
    for (const char* doc : {R"(<CONFIG><VehicleList><Vehicle id="1" name="a"/></VehicleList></CONFIG>)",
                            "<CALZOR/>", "<CALZOR><DIP8 Visible=\"true\"/></CALZOR>"}) {
        Loaded l(doc);
        EXPECT_TRUE(l.config.Loaded) << doc;
        EXPECT_TRUE(l.config.VehicleNames.empty());
        EXPECT_TRUE(l.config.Headunits.empty());
        EXPECT_TRUE(l.config.Buttons.empty());
        EXPECT_TRUE(l.config.Language.Texts.empty());
        EXPECT_TRUE(l.dialogs.shown.empty());
        EXPECT_EQ(l.log.lines, std::vector<std::string>{"finished parsing config"});
    }
}

TEST(ConfigLoader, ADocumentThatIsNotWellFormedLeavesAnEmptyDatabase) {
    // The fifth document holds a complete vehicle row before the missing end tag; not even that
    // row may be kept, so callers never see half a database.
    for (const char* doc : {"", "not xml", "<CALZOR>", "<CALZOR></VehicleList>",
                            "<CALZOR><VehicleList><Vehicle id=\"1\" name=\"a\"/></VehicleList>",
                            "<CALZOR><Vehicle id=\"1 name=\"a\"/></CALZOR>"}) {
        Loaded l(doc);
        EXPECT_FALSE(l.config.Loaded) << doc;
        ASSERT_EQ(l.dialogs.shown.size(), 1u) << doc;
        EXPECT_EQ(l.dialogs.shown[0].text, kCorrupt);
        EXPECT_EQ(l.dialogs.shown[0].kind, MsgKind::Error);
        EXPECT_EQ(l.dialogs.shown[0].buttons, MsgButtons::Ok);
        // The closing line is missing as well, so a log that has it tells of a completed load.
        EXPECT_TRUE(l.log.lines.empty());
        EXPECT_TRUE(l.config.VehicleNames.empty());
        EXPECT_TRUE(l.config.VehicleIndex.empty());
        EXPECT_EQ(GetLangText(l.config.Language, 0), kUnknown);
        EXPECT_EQ(GetVehicleName(l.config, 1), "");
    }
    // Without ports the same failure is silent.
    EXPECT_FALSE(TConfig(Bytes("<CALZOR>"), nullptr, nullptr).Loaded);
}

// Whatever the bytes, the load ends: the corrupt box exactly when nothing loaded, only
// the loader's own boxes, and an index that points into the names.
void ExpectConsistentLoad(std::string_view doc) {
    Loaded l(doc);
    // One corrupt box is enough to count the load as failed; boxes for single head units or
    // features may appear in a load that succeeds.
    const bool corrupt = std::any_of(l.dialogs.shown.begin(), l.dialogs.shown.end(),
                                     [](const test::ShownMessage& m) { return m.text == kCorrupt; });
    // A fatal assertion here leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(l.config.Loaded, !corrupt) << doc.size() << " bytes";
    for (const auto& m : l.dialogs.shown) {
        ASSERT_TRUE(m.text == kCorrupt || m.text == kBadHeadunit || m.text == kBadFeature) << m.text;
    }
    // A position beyond the names would make a lookup by vehicle id read outside the list.
    for (const auto& [id, pos] : l.config.VehicleIndex) ASSERT_LT(pos, l.config.VehicleNames.size());
}

TEST(ConfigLoader, SurvivesTruncatedMutatedAndRandomBytes) {
    const std::string_view shipped = BuiltInText();
    // Every cut of the shipped document ends inside some construct; a copy of exactly that
    // length lets the address sanitizer see any read past the end.
    for (std::size_t n = 0; n < shipped.size(); ++n) {
        // A cut that removes only the final line break can still be well formed, which is why the
        // helper accepts either outcome as long as the state is consistent.
        ASSERT_NO_FATAL_FAILURE(ExpectConsistentLoad(std::string(shipped.substr(0, n))));
    }
    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    std::mt19937 rng(20240601);
    for (int i = 0; i < 400; ++i) {
        std::string doc(shipped);
        // Between 1 and 8 bytes are overwritten. The same place may be hit twice or receive the
        // value it had, so a document can also come out less changed, or not at all.
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f) doc[rng() % doc.size()] = static_cast<char>(rng() & 0xFF);
        ASSERT_NO_FATAL_FAILURE(ExpectConsistentLoad(doc));
    }
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 511, so an empty document can occur.
        std::string doc(rng() % 512, '\0');
        for (char& ch : doc) ch = static_cast<char>(rng() & 0xFF);
        ASSERT_NO_FATAL_FAILURE(ExpectConsistentLoad(doc));
    }
    // Byte-order marks and wide encodings go through the parser's detection.
    ASSERT_NO_FATAL_FAILURE(ExpectConsistentLoad("\xEF\xBB\xBF<CALZOR/>"));
    // UTF-16 little-endian, a byte-order mark and then "<C". The length is given because the text
    // contains zero bytes; without it the view would end after three bytes.
    ASSERT_NO_FATAL_FAILURE(ExpectConsistentLoad(std::string_view("\xFF\xFE<\0C\0", 6)));
}

// The only test that touches the process-wide instance.
TEST(GetConfig, LoadsTheBuiltInDocumentOnceThroughTheGivenPorts) {
    ScriptedDialogs dialogs;
    MemoryAppLog log;
    // Must come before the first GetConfig in the process, since that call does the loading and
    // reports through the ports set by then.
    SetConfigPorts(&dialogs, &log);
    const TConfig& first = GetConfig();
    // The line count after the first call is compared below: a second load would add lines.
    const std::size_t lines = log.lines.size();
    const TConfig& again = GetConfig();
    // The ports are locals of this test while the shared instance lives on, so they are taken back
    // before they go out of scope.
    SetConfigPorts(nullptr, nullptr);

    EXPECT_EQ(&first, &again);
    EXPECT_TRUE(first.Loaded);
    EXPECT_EQ(first.VehicleNames.size(), 124u);
    EXPECT_EQ(log.Count("finished parsing config"), 1);
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_TRUE(dialogs.shown.empty());
    // The loaded database stays usable after the ports are gone.
    EXPECT_EQ(GetLangText(GetConfig().Language, 1), "No interface detected");
}

}  // namespace
}  // namespace swc
