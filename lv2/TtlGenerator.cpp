// Writes the bundle's description from the effect's own tables, so the ports,
// ranges, defaults and presets cannot drift from what the engine hears.
// Usage: palekiln_lv2_ttl BUNDLE_DIR BINARY_FILE_NAME
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lv2/ChangeRequest.h"
#include "lv2/Ports.h"
#include "plugin/PluginExporter.h"

namespace {

// A control port: a parameter in its own units, its default as the engine hears it.
struct Control {
    // Presets refer to a port by this symbol, not by its index.
    std::string symbol;
    std::string name;
    std::string unit;
    float minimum;
    float maximum;
    float defaultValue;
    std::vector<std::string> choices;  // non-empty: an integer enumeration 0 … n − 1
};

std::vector<Control> describeControls() {
    std::vector<Control> out;
    for (const mpc::ParamDescriptor& d : mpc::PluginExporter::describedParameters())
        out.push_back({d.id, d.name, d.unit, d.minValue, d.maxValue,
                       mpc::PluginExporter::heardValue(d, d.defaultValue),
                       d.kind == mpc::ParamKind::Choice ? d.choices : std::vector<std::string>{}});
    return out;
}

// Turtle prefixes hold only within one document, so each of the three files starts with this
// block.
const char* const kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// Enough digits that a reader gets the same 32-bit float back; checked, since
// a preset that read back as a neighbouring float would not sound the same.
std::string number(float v) {
    char text[32];
    // Nine significant digits are enough to tell any two 32-bit floats apart: 0.1f is written as
    // 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    // A reader may parse straight to float or go through double and narrow, which rounds twice, so
    // both routes are tried.
    const float viaFloat = std::strtof(text, nullptr);
    const auto viaDouble = static_cast<float>(std::strtod(text, nullptr));
    // Comparing bytes also tells -0.0 from 0.0, which == would not. Exiting here leaves the bundle
    // untouched, as main writes its files only once all the text is built.
    if (std::memcmp(&viaFloat, &v, sizeof v) != 0 || std::memcmp(&viaDouble, &v, sizeof v) != 0) {
        std::fprintf(stderr, "palekiln_lv2_ttl: %s does not read back as %a\n", text,
                     static_cast<double>(v));
        std::exit(1);
    }
    // A bare whole number would be an xsd:integer; keep every value a float.
    if (!std::strpbrk(text, ".eEn")) std::strcat(text, ".0");
    return text;
}

// Escapes only quotes and backslashes; the text must hold no line breaks, which a Turtle string in
// single double quotes cannot contain.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Makes the last part of a preset's URI. "Lo-Fi & Dust" becomes "lo-fi-dust": a run of separators
// leaves one hyphen, with none at either end. Other characters vanish without a hyphen, so "Mk.2"
// gives "mk2" and different names can meet in one slug; main checks for that.
std::string slug(const std::string& name) {
    std::string out;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c == ' ' || c == '-' || c == '&') {
            if (!out.empty() && out.back() != '-') out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Units without a case here get an inline definition: "bit" is labelled as such and rendered with
// "%.1f bit". An empty unit must not get this far, and controlPort leaves it out.
std::string unitOf(const std::string& unit) {
    if (unit == "dB") return "units:db";
    if (unit == "%") return "units:pc";
    if (unit == "kHz") return "units:khz";
    if (unit == "Hz") return "units:hz";
    return "[\n            a units:Unit ;\n            rdfs:label " + quoted(unit) +
           " ;\n            units:symbol " + quoted(unit) + " ;\n            units:render " +
           quoted("%.1f " + unit) + "\n        ]";
}

// symbol and name go in without quoted(), so they must hold no quotes or backslashes.
std::string audioPort(std::uint32_t index, bool input, const char* symbol, const char* name) {
    std::ostringstream o;
    o << "[\n        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
      << " ;\n        lv2:index " << index << " ;\n        lv2:symbol \"" << symbol
      << "\" ;\n        lv2:name \"" << name << "\"\n    ]";
    return o.str();
}

std::string controlPort(std::uint32_t index, const Control& c) {
    std::ostringstream o;
    o << "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << index
      << " ;\n        lv2:symbol " << quoted(c.symbol) << " ;\n        lv2:name " << quoted(c.name)
      << " ;\n        lv2:default " << number(c.defaultValue) << " ;\n        lv2:minimum "
      << number(c.minimum) << " ;\n        lv2:maximum " << number(c.maximum);
    // Each optional part brings its own leading separator, so the description closes properly with
    // or without it.
    if (!c.unit.empty()) o << " ;\n        units:unit " << unitOf(c.unit);
    if (!c.choices.empty()) {
        // A choice's value is its position in the list, so three choices get 0.0, 1.0 and 2.0.
        o << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration ;\n        lv2:scalePoint";
        for (std::size_t k = 0; k < c.choices.size(); ++k)
            o << (k ? " , [\n" : " [\n") << "            rdfs:label " << quoted(c.choices[k])
              << " ;\n            rdf:value " << number(static_cast<float>(k)) << "\n        ]";
    }
    o << "\n    ]";
    return o.str();
}

bool write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered output may fail only when it is flushed, so the stream is closed before it is
    // tested. A failed open shows up in the same test.
    out.close();
    if (!out) std::fprintf(stderr, "palekiln_lv2_ttl: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

// Builds all three documents in memory and writes them last, so a clash of names or a number that
// does not read back leaves no half-made bundle. Returns 2 for wrong arguments, and 1 for two
// programs with one URI or a failed write.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR BINARY_FILE_NAME\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string binary = argv[2];
    const std::string plugin = "<" PALEKILN_LV2_URI ">";
    const mpc::Identity& id = mpc::PluginExporter::describedIdentity();
    const auto controls = describeControls();
    const auto programs = mpc::PluginExporter::describedPrograms();

    std::set<std::string> uris;
    // Kept in program order, so presetUris[p] belongs to programs[p]; the set serves only to find
    // duplicates.
    std::vector<std::string> presetUris;
    for (const auto& p : programs) {
        const std::string uri = "<" PALEKILN_LV2_URI ":preset:" + slug(p.name) + ">";
        // Statements about one URI add up in RDF, so two presets sharing it would merge into one
        // with both sets of values.
        if (!uris.insert(uri).second) {
            std::fprintf(stderr, "palekiln_lv2_ttl: two programs make %s\n", uri.c_str());
            return 1;
        }
        presetUris.push_back(uri);
    }

    // The file names under rdfs:seeAlso must match those written at the end, since they resolve
    // relative to the bundle.
    std::ostringstream manifest;
    // Names here too, so a host lists the plug-in and its presets from the
    // manifest alone.
    manifest << kPrefixes << plugin << "\n    a lv2:Plugin ;\n    doap:name " << quoted(id.name)
             << " ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <palekiln.ttl> .\n";
    for (std::size_t p = 0; p < programs.size(); ++p)
        manifest << "\n"
                 << presetUris[p] << "\n    a pset:Preset ;\n    lv2:appliesTo " << plugin
                 << " ;\n    rdfs:label " << quoted(programs[p].name)
                 << " ;\n    rdfs:seeAlso <presets.ttl> .\n";

    std::ostringstream description;
    // The version number is split by decimal digits: 1423 gives minor version 4 and micro version
    // 23, and the thousands are not written.
    description << kPrefixes << "<" PALEKILN_LV2_CHANGE_REQUEST_URI ">\n    a lv2:Feature ;\n"
                << "    rdfs:label \"control input port change request\" .\n\n"
                << plugin
                << "\n    a lv2:Plugin , lv2:SimulatorPlugin , doap:Project ;\n    doap:name "
                << quoted(id.name) << " ;\n    doap:maintainer [\n        foaf:name "
                << quoted(id.vendor) << "\n    ] ;\n    rdfs:comment "
                << quoted(
                       "Vintage sampler character: drive, reverb, pitch wobble (swirl), "
                       "sampler converter emulation, tone, mix and volume.")
                << " ;\n    lv2:minorVersion " << (id.version / 100) % 10
                << " ;\n    lv2:microVersion " << id.version % 100
                << " ;\n    lv2:optionalFeature lv2:hardRTCapable , <"
                << PALEKILN_LV2_CHANGE_REQUEST_URI
                << "> ;\n    lv2:extensionData state:interface ;\n    lv2:port "
                << audioPort(lv2fx::kInLeft, true, "in_l", "Left in") << " , "
                << audioPort(lv2fx::kInRight, true, "in_r", "Right in") << " , "
                << audioPort(lv2fx::kOutLeft, false, "out_l", "Left out") << " , "
                << audioPort(lv2fx::kOutRight, false, "out_r", "Right out");
    // Control i becomes port 4 + i, the same offset the binary subtracts when a port is connected.
    // The audio ports have already opened the list, so every control starts with a comma.
    for (std::size_t i = 0; i < controls.size(); ++i)
        description << " , "
                    << controlPort(lv2fx::kFirstControlPort + std::uint32_t(i), controls[i]);
    description << " .\n";

    std::ostringstream presets;
    presets << kPrefixes;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        presets << (p ? "\n" : "") << presetUris[p] << "\n    a pset:Preset ;\n    lv2:appliesTo "
                << plugin << " ;\n    rdfs:label " << quoted(programs[p].name)
                << " ;\n    lv2:port";
        // Values are paired with symbols by index, which relies on a program's values standing in
        // the same order as the described parameters.
        for (std::size_t i = 0; i < controls.size(); ++i)
            presets << (i ? " , [\n" : " [\n") << "        lv2:symbol "
                    << quoted(controls[i].symbol) << " ;\n        pset:value "
                    << number(programs[p].values[i]) << "\n    ]";
        presets << " .\n";
    }

    // The first failed write stops the rest, while files already written stay in place.
    const bool ok = write(dir + "/manifest.ttl", manifest.str()) &&
                    write(dir + "/palekiln.ttl", description.str()) &&
                    write(dir + "/presets.ttl", presets.str());
    return ok ? 0 : 1;
}
