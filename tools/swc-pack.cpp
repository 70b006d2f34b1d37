// swc-pack: packs a binary into an update file (*.flsh) with one code frame for MCU 0.
// By default the binary is wrapped as an application that the virtual interface accepts
// (header with version and information, CRC behind it); --raw packs the bytes unchanged.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "flash/FlashFile.h"
#include "sim/SimFlash.h"

namespace {

// The 262060 quoted here is worked out again as codeSize in main: 262144 less 4 for the CRC less
// 262060 leaves 80 bytes for the header. A change of the header size has to be carried over to
// this text by hand.
const char* const kUsage =
    "usage: swc-pack [options] -o OUTPUT.flsh [INPUT]\n"
    "  -o FILE              update file to write\n"
    "  -d TEXT              description (at most 254 characters)\n"
    "  --raw                pack INPUT unchanged instead of wrapping it as an application\n"
    "  --version MAJ.MIN    application version (default 1.3)\n"
    "  --info TEXT          application information, starting with the product code\n"
    "                       (default \"RVT339 SWC interface\")\n"
    "  --build-date MMMDDYY build date in the information block (default none)\n"
    "  --code-size N        without INPUT: N bytes of filler code (default 262060, a 256 KiB image)\n"
    "  --corrupt            spoil the application's CRC (the box will reject it)\n";

// Returns the exit status so that main can write return Fail(...). File errors end with 2 and the
// usage text just as wrong arguments do.
int Fail(const std::string& text) {
    std::cerr << "swc-pack: " << text << "\n" << kUsage;
    return 2;
}

// The trailing %c catches leftovers: "1.3" fills two fields and passes, "1.3x" fills three and "1"
// only one, so both are refused. The limit of 255 is checked before narrowing, since 256 would
// become 0 in a byte. On failure app keeps its former version.
bool ParseVersion(const std::string& text, swc::SimApplication& app) {
    unsigned major = 0, minor = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 255)
        return false;
    app.versionMajor = static_cast<std::uint8_t>(major);
    app.versionMinor = static_cast<std::uint8_t>(minor);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, input, description = "SWC interface update", info = "RVT339 SWC interface", date;
    bool raw = false, corrupt = false;
    std::size_t codeSize = 256 * 1024 - swc::kSimAppHeaderSize - 4;  // a 256 KiB image
    swc::SimApplication app{.versionMajor = 1, .versionMinor = 3};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the current option and moves the loop's i past it. At the end of
        // the arguments it returns false and leaves out as it was, so callers test it first and
        // only then look at the value.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-o") {
            if (!value(output)) return Fail("-o needs a file");
        } else if (arg == "-d") {
            // The length counts bytes, so a character that takes several bytes in UTF-8 uses up
            // more than one of the 254.
            if (!value(description) || description.size() > 254)
                return Fail("-d needs at most 254 characters");
        } else if (arg == "--raw") {
            raw = true;
        } else if (arg == "--corrupt") {
            corrupt = true;
        } else if (arg == "--version") {
            if (!value(v) || !ParseVersion(v, app))
                return Fail("--version expects MAJOR.MINOR, each 0 to 255");
        } else if (arg == "--info") {
            if (!value(info) || info.size() > 48) return Fail("--info needs at most 48 characters");
        } else if (arg == "--build-date") {
            if (!value(date) || date.size() != 7) return Fail("--build-date expects MMMDDYY");
        } else if (arg == "--code-size") {
            char* end = nullptr;
            if (!value(v)) return Fail("--code-size needs a number");
            // Base 0 lets the number be written as 4096 or 0x1000, and a leading 0 means octal. A
            // number too large for the type comes back as its maximum and fails the bound below.
            // That bound leaves room for the header and the 4 CRC bytes, so the wrapped code still
            // fits a frame.
            const unsigned long long n = std::strtoull(v.c_str(), &end, 0);
            if (*end != '\0' || n > swc::kMaxFrameSize - swc::kSimAppHeaderSize - 4)
                return Fail("--code-size expects a number below 16 MiB");
            codeSize = static_cast<std::size_t>(n);
        } else if (!arg.empty() && arg[0] == '-') {
            // This branch precedes the input branch, so a file whose name begins with a dash has
            // to be given with a path, such as ./-name.
            return Fail("unknown option " + arg);
        } else if (input.empty()) {
            input = arg;
        } else {
            return Fail("more than one input");
        }
    }
    if (output.empty()) return Fail("no output file");
    // Filler code exists only for a wrapped application; raw packing has nothing to fall back on.
    if (raw && input.empty()) return Fail("--raw needs an input");

    std::vector<std::uint8_t> code;
    if (!input.empty()) {
        std::ifstream in(input, std::ios::binary);
        if (!in) return Fail("cannot read " + input);
        // The streambuf iterators read unformatted bytes. Formatted extraction would skip
        // whitespace values and shorten the code.
        code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        code.resize(codeSize);
        // The second term makes the 256-byte blocks differ. i * 31 alone repeats in the low byte
        // every 256 steps, while with it offset 0 gives 0 and offset 256 gives 1.
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    }
    if (!raw) {
        app.infoBlock = swc::SimAppInfoBlock(info, date);
        code = swc::SimBuildApplication(app, code);
        // The byte is changed after the CRC was computed, so the two no longer agree. XOR with
        // 0xFF alters the byte whatever it held, and an index within the header exists even when
        // the code size is 0.
        if (corrupt) code[swc::kSimAppHeaderSize / 2] ^= 0xFF;
    }
    // Filler was already limited by --code-size; this check is for code read from INPUT, raw or
    // grown by the wrapping.
    if (code.size() > swc::kMaxFrameSize) return Fail("the code is larger than 16 MiB");

    const swc::FlashFileFrame frame{.bytes = code};
    const auto file = swc::BuildFlashFile(description, {&frame, 1});
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open leaves the stream in a failed state in which write does nothing, so this one
    // test reports that case as well.
    if (!out) return Fail("cannot write " + output);
    std::cout << output << ": " << code.size() << " code bytes, " << file.size() << " bytes\n";
    return 0;
}
