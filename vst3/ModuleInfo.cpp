// Writes the bundle's Contents/Resources/moduleinfo.json from the effect's own
// identity and the module's class table, so a host that reads it instead of
// loading the binary sees what the factory answers.
// Usage: palekiln_vst3_moduleinfo FILE
#include <cstdio>
#include <string>

#include "plugin/PluginExporter.h"
#include "vst3/Vst3Ids.h"

#ifndef PALEKILN_VERSION
#error "PALEKILN_VERSION must be the project's version text"
#endif

namespace {

// Puts a backslash before each quote and backslash, so that neither ends the JSON text early nor
// starts an escape of its own.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The id as hosts print it: its sixteen bytes in order, in hexadecimal.
std::string cidText(const vst3::Tuid& id) {
    std::string out;
    char hex[3];
    for (const vst3::int8 b : id.bytes) {
        // The cast to unsigned char keeps a negative byte from being widened with ones: 0x9F would
        // become FFFFFF9F, of which hex, with room for two digits, would keep FF. %02X keeps
        // leading zeros, so the text has 32 digits.
        std::snprintf(hex, sizeof hex, "%02X", unsigned(static_cast<unsigned char>(b)));
        out += hex;
    }
    return out;
}

// Turns a list parted by bars into a JSON array: for "Fx|Reverb", bar is 2 and yields Fx, start
// becomes 3, and the last piece runs to the end. An empty list gives [] because the loop is not
// entered.
std::string subCategories(const std::string& list) {
    std::string out = "[";
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        const std::size_t bar = list.find('|', start);
        const std::size_t end = bar == std::string::npos ? list.size() : bar;
        // Anything longer than the opening bracket means that a piece is already there.
        if (out.size() > 1) out += ", ";
        out += quoted(list.substr(start, end - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out + "]";
}

std::string classEntry(const vst3::Tuid& cid, const char* category, unsigned flags,
                       const char* subs) {
    const mpc::Identity& id = mpc::PluginExporter::describedIdentity();
    return std::string("    {\n") + "      \"CID\": " + quoted(cidText(cid)) + ",\n" +
           "      \"Category\": " + quoted(category) + ",\n" +
           "      \"Name\": " + quoted(id.name) + ",\n" + "      \"Vendor\": " + quoted(id.vendor) +
           ",\n" + "      \"Version\": " + quoted(PALEKILN_VERSION) + ",\n" +
           "      \"SDKVersion\": " + quoted(vst3::kSdkVersionString) + ",\n" +
           "      \"Sub Categories\": " + subCategories(subs) + ",\n" +
           "      \"Class Flags\": " + std::to_string(flags) + ",\n" +
           "      \"Cardinality\": " + std::to_string(vst3::PClassInfo::kManyInstances) + ",\n" +
           "      \"Snapshots\": []\n" + "    }";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const mpc::Identity& id = mpc::PluginExporter::describedIdentity();
    // The processor comes before the controller, as in the factory's class table; the controller
    // has no flags and an empty sub category list.
    const std::string text =
        std::string("{\n") + "  \"Name\": \"palekiln\",\n" +
        "  \"Version\": " + quoted(PALEKILN_VERSION) + ",\n" + "  \"Factory Info\": {\n" +
        "    \"Vendor\": " + quoted(id.vendor) + ",\n" + "    \"URL\": \"\",\n" +
        "    \"E-Mail\": \"\",\n" + "    \"Flags\": {\n" + "      \"Unicode\": true,\n" +
        "      \"Classes Discardable\": false,\n" + "      \"Component Non Discardable\": false\n" +
        "    }\n" + "  },\n" + "  \"Compatibility\": [],\n" + "  \"Classes\": [\n" +
        classEntry(vst3fx::kProcessorCid, vst3::kAudioEffectClass, vst3::kDistributable,
                   vst3fx::kSubCategories) +
        ",\n" + classEntry(vst3fx::kControllerCid, vst3::kComponentControllerClass, 0, "") +
        "\n  ]\n}\n";
    std::FILE* f = std::fopen(argv[1], "w");
    // fclose is part of the test because buffered text may reach the disk only then, so a full
    // disk can show up as late as this. The tests run left to right, so a file that did not open
    // is neither written nor closed.
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
