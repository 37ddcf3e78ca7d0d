// Reads the TOML song description into patch bytes. Every value is checked against what the
// image format and the synthesizer accept, and every complaint carries the line it came from.
#include "song/compile/song_description.h"

#include "song/compile/parameter_names.h"
#include "song/compile/speech_text_check.h"
#include "song/song_image.h"

#include <map>
#include <set>
#include <toml++/toml.h>

namespace {

// Shared by every reader below. fail stores one message prefixed with "file:line: " and returns
// false, so a reader can stop with return c.fail(...); each reader returns at its first failure,
// so error holds exactly one complaint. fileName is held by reference and must outlive the
// Context; warnings go straight into the caller's list.
struct Context {
    const std::string& fileName;
    std::string error;
    std::vector<std::string>& warnings;

    bool fail(const toml::node& node, const std::string& message)
    {
        error = at(node) + message;
        return false;
    }
    std::string at(const toml::node& node) const
    {
        return fileName + ":" + std::to_string(node.source().begin.line) + ": ";
    }
};

// Reads one parameter value: a number 0..127, a flag or a choice name, as its kind allows.
bool readValue(Context& c, const ParameterName& parameter, const std::string& where, const toml::node& node,
               uint8_t& value)
{
    // value_exact takes only a real integer, so a float such as 3.0 matches none of the branches
    // and reaches the final message; the range is the parameter's own, inclusive at both ends.
    if (auto i = node.value_exact<int64_t>()) {
        if (*i < parameter.minimum || *i > parameter.maximum)
            return c.fail(node, where + " = " + std::to_string(*i) + " is out of range " +
                                    std::to_string(parameter.minimum) + ".." + std::to_string(parameter.maximum));
        value = static_cast<uint8_t>(*i);
        return true;
    }
    // true and false are accepted only for flag parameters and become 1 and 0.
    if (auto b = node.value_exact<bool>()) {
        if (parameter.kind != ParameterKind::flag)
            return c.fail(node, where + " takes a number 0..127, not true/false");
        value = *b ? 1 : 0;
        return true;
    }
    // A string is looked up by findChoice and a negative result means no match. The list of names
    // is built only for choice parameters, walking choices up to its null entry; for other kinds
    // the message says the parameter takes a number.
    if (auto s = node.value_exact<std::string>()) {
        int found = findChoice(parameter, *s);
        if (found < 0) {
            std::string names;
            for (int i = 0; parameter.kind == ParameterKind::choice && parameter.choices[i]; ++i)
                names += std::string(i ? ", " : "") + parameter.choices[i];
            return c.fail(node, where + " = \"" + *s + "\" is not " +
                                    (names.empty() ? std::string("a name it takes (it takes a number 0..127)")
                                                   : "one of " + names));
        }
        value = static_cast<uint8_t>(found);
        return true;
    }
    // Anything else (float, array, table, date) ends here, and the message lists only the forms
    // this parameter's kind accepts.
    return c.fail(node, where + " must be a whole number 0..127" +
                            (parameter.kind == ParameterKind::choice ? std::string(" or a name")
                             : parameter.kind == ParameterKind::flag ? std::string(" or true/false")
                                                                     : std::string()));
}

// Accepts only an exact TOML integer within low..high inclusive; on failure value is left
// unchanged.
bool readInteger(Context& c, const toml::node& node, const std::string& where, int64_t low, int64_t high,
                 int64_t& value)
{
    auto i = node.value_exact<int64_t>();
    if (!i)
        return c.fail(node, where + " must be a whole number " + std::to_string(low) + ".." + std::to_string(high));
    if (*i < low || *i > high)
        return c.fail(node, where + " = " + std::to_string(*i) + " is out of range " + std::to_string(low) + ".." +
                                std::to_string(high));
    value = *i;
    return true;
}

// One [patch.NAME] while patches are resolved. resolving marks a patch on the inherit chain being
// followed now, which is how cycles are found; resolved means bytes, polyphony and modulation are
// final. bytes holds the voice parameters first and the channel parameters after them, as
// readPrograms splits them at voiceParameterCount.
struct PatchSource {
    const toml::table* table;
    bool resolving;
    bool resolved;
    uint8_t bytes[patchParameterCount];
    uint8_t polyphony;
    std::vector<ModulationEntry> modulation;
};

bool readModulation(Context& c, const std::string& patchName, const toml::node& node,
                    std::vector<ModulationEntry>& list)
{
    const toml::array* entries = node.as_array();
    if (!entries)
        return c.fail(node, "patch." + patchName + ".modulation must be a list of {source, amount, destination}");
    // Clearing first means a patch that sets modulation replaces the list copied from its base
    // instead of adding to it.
    list.clear();
    for (const toml::node& item : *entries) {
        const toml::table* entry = item.as_table();
        if (!entry)
            return c.fail(item, "a modulation entry of patch " + patchName +
                                    " must be a table {source, amount, destination}");
        // Source and destination are required below, so of these starting values only amount = 64
        // can survive into the entry.
        ModulationEntry m{0, 64, static_cast<uint8_t>(patchParameterCount)};
        bool hasSource = false, hasDestination = false;
        for (auto&& [key, value] : *entry) {
            std::string where = "modulation " + std::string(key.str());
            if (key == "source") {
                auto name = value.value_exact<std::string>();
                int source = name ? findModulationSource(*name) : -1;
                if (source < 0)
                    return c.fail(value, "modulation source must be one of velocity, controller1..controller7, "
                                         "env1, env2, lfo1, lfo2, key");
                m.source = static_cast<uint8_t>(source);
                hasSource = true;
            } else if (key == "amount") {
                int64_t amount;
                if (!readInteger(c, value, "modulation amount (64 = none)", 0, 127, amount))
                    return false;
                m.amount = static_cast<uint8_t>(amount);
            } else if (key == "destination") {
                auto name = value.value_exact<std::string>();
                int destination = name ? findModulationDestination(*name) : -1;
                if (destination < 0)
                    return c.fail(value, "modulation destination must name a patch parameter as section.name "
                                         "(for example \"env1.amplification\") or be \"none\"" +
                                             (name ? ", not \"" + *name + "\"" : std::string()));
                m.destination = static_cast<uint8_t>(destination);
                hasDestination = true;
            } else {
                return c.fail(value, "unknown key \"" + std::string(key.str()) +
                                         "\" in a modulation entry (source, amount, destination)");
            }
        }
        // Checked only after all keys are read, because they may come in any order.
        if (!hasSource || !hasDestination)
            return c.fail(item, "a modulation entry of patch " + patchName + " needs a source and a destination");
        list.push_back(m);
    }
    // The count is checked after the whole list is built, so the error points at the list itself;
    // 256 entries already fail.
    if (list.size() > maxModulationEntries)
        return c.fail(node, "patch " + patchName + " has " + std::to_string(list.size()) +
                                " modulation entries (at most 255)");
    return true;
}

// How a cycle of inherit links reads in a message: its patches in link order, back to the
// first; a long cycle is shortened in the middle.
std::string describeCycle(const std::vector<std::string>& cycle)
{
    // Cycles of up to 16 patches are shown whole. For 20 patches: names 0..7, then " -> ... (4
    // more)", then i jumps to 12 and names 12..19 follow, then " -> " and the first name again.
    constexpr size_t shown = 8;
    std::string text;
    for (size_t i = 0; i < cycle.size(); ++i) {
        if (cycle.size() > 2 * shown && i == shown) {
            text += " -> ... (" + std::to_string(cycle.size() - 2 * shown) + " more)";
            i = cycle.size() - shown;
        }
        text += (i ? " -> " : "") + cycle[i];
    }
    return text + " -> " + cycle[0];
}

// Declared ahead because resolvePatch calls it.
bool applyPatch(Context& c, const std::string& name, PatchSource& patch, const PatchSource* base);

// Inherit chains may be as long as the description has patches, so they are followed with a
// loop, not recursion: first up the links to a patch that is already resolved (or has no
// base), then down again applying each patch over its base.
bool resolvePatch(Context& c, std::map<std::string, PatchSource>& patches, const std::string& name, PatchSource& patch)
{
    // The links followed from the requested patch towards its roots, each with a pointer to its
    // name, the map key.
    std::vector<std::pair<const std::string*, PatchSource*>> chain;
    const std::string* currentName = &name;
    PatchSource* current = &patch;
    while (!current->resolved) {
        // A patch marked resolving but not yet resolved is already on this chain, because every
        // exit clears the marks or sets resolved. Example: A inherits B, B inherits C, C inherits
        // B gives chain A, B, C with current B, so the cycle is B, C.
        if (current->resolving) {
            std::vector<std::string> cycle;
            size_t first = 0;
            // Always stops: current was pushed onto chain when it was marked.
            while (chain[first].second != current)
                ++first;
            for (size_t i = first; i < chain.size(); ++i)
                cycle.push_back(*chain[i].first);
            // Every failure clears the marks this chain set, keeping resolving true only on a
            // chain being followed.
            for (auto& link : chain)
                link.second->resolving = false;
            if (cycle.size() == 1)
                return c.fail(*current->table, "patch " + cycle[0] + " inherits from itself");
            return c.fail(*current->table, "patches " + describeCycle(cycle) + " inherit from one another in a cycle");
        }
        current->resolving = true;
        chain.emplace_back(currentName, current);
        // A patch without inherit ends the chain; it is applied over the defaults.
        const toml::node* base = current->table->get("inherit");
        if (!base)
            break;
        // A non-string inherit finds no patch and shows as "?" in the message.
        auto baseName = base->value_exact<std::string>();
        auto found = baseName ? patches.find(*baseName) : patches.end();
        if (found == patches.end()) {
            for (auto& link : chain)
                link.second->resolving = false;
            return c.fail(*base, "patch " + *currentName + " inherits from \"" + baseName.value_or("?") +
                                     "\", which is not a patch");
        }
        // Pointers into the map stay valid: resolving only looks patches up and never inserts.
        currentName = &found->first;
        current = &found->second;
    }
    // current is resolved now unless the chain ended in a patch without a base.
    const PatchSource* base = current->resolved ? current : nullptr;
    // Applied from the root end back to the requested patch, each over the one just applied: for A
    // inherits B inherits C, C over the defaults, then B over C, then A over B.
    for (size_t i = chain.size(); i-- > 0;) {
        PatchSource& link = *chain[i].second;
        if (!applyPatch(c, *chain[i].first, link, base)) {
            for (auto& rest : chain)
                rest.second->resolving = false;
            return false;
        }
        base = &link;
    }
    return true;
}

// The defaults, or a copy of the resolved base, then the patch's own settings over them.
bool applyPatch(Context& c, const std::string& name, PatchSource& patch, const PatchSource* base)
{
    // Defaults come first and are then overwritten as a whole when there is a base; polyphony
    // starts at 4 the same way.
    for (int i = 0; i < patchParameterCount; ++i)
        patch.bytes[i] = patchParameter(i).defaultValue;
    patch.polyphony = 4;
    if (base) {
        std::copy(base->bytes, base->bytes + patchParameterCount, patch.bytes);
        patch.polyphony = base->polyphony;
        patch.modulation = base->modulation;
    }
    for (auto&& [key, node] : *patch.table) {
        std::string section(key.str());
        // Already followed by resolvePatch.
        if (section == "inherit")
            continue;
        if (section == "polyphony") {
            int64_t polyphony;
            // Polyphony must be 1..64; it is read from the value on the patch itself, not from a
            // section table.
            if (!readInteger(c, node, "patch." + name + ".polyphony", 1, 64, polyphony))
                return false;
            patch.polyphony = static_cast<uint8_t>(polyphony);
            continue;
        }
        if (section == "modulation") {
            if (!readModulation(c, name, node, patch.modulation))
                return false;
            continue;
        }
        if (!isPatchSection(section))
            return c.fail(node, "unknown section \"" + section + "\" in patch " + name +
                                    " (voice, osc1..3, filter1..2, distortion, env1..2, lfo1..2, channel, "
                                    "channelDistortion, modDelay, compressor, polyphony, modulation, inherit)");
        const toml::table* parameters = node.as_table();
        if (!parameters)
            return c.fail(node, "patch." + name + "." + section + " must be a table of parameters");
        // Two different names that findPatchParameter maps to the same index within one section
        // are refused; a value copied from the base can still be overridden freely.
        std::set<int> seen;
        for (auto&& [parameterKey, value] : *parameters) {
            std::string parameterName(parameterKey.str());
            std::string where = "patch." + name + "." + section + "." + parameterName;
            int index = findPatchParameter(section, parameterName);
            if (index < 0)
                return c.fail(value,
                              "unknown parameter \"" + parameterName + "\" in [patch." + name + "." + section + "]");
            if (!seen.insert(index).second)
                return c.fail(value, where + " sets a parameter that another name in this section already set");
            // Writes straight into the patch's byte at that parameter's index, over the default or
            // inherited value.
            if (!readValue(c, patchParameter(index), where, value, patch.bytes[index]))
                return false;
        }
    }
    // Only now is the patch usable as a base, which is why resolvePatch applies a chain from its
    // root end down.
    patch.resolving = false;
    patch.resolved = true;
    return true;
}

bool readPatches(Context& c, const toml::table& root, std::map<std::string, PatchSource>& patches)
{
    const toml::node* node = root.get("patch");
    // With no [patch] table the map stays empty, and readPrograms then fails, since program 0 must
    // name a patch.
    if (!node)
        return true;
    const toml::table* table = node->as_table();
    if (!table)
        return c.fail(*node, "patch must be a table of [patch.NAME] tables");
    for (auto&& [key, value] : *table) {
        const toml::table* patch = value.as_table();
        if (!patch)
            return c.fail(value, "patch." + std::string(key.str()) + " must be a table");
        // Every patch is recorded before any is resolved, so inherit may name a patch defined
        // further down the file.
        patches[std::string(key.str())] = PatchSource{patch, false, false, {}, 4, {}};
    }
    // A patch already resolved as part of an earlier chain passes straight through resolvePatch
    // with nothing to apply.
    for (auto& [name, patch] : patches)
        if (!resolvePatch(c, patches, name, patch))
            return false;
    return true;
}

bool readPrograms(Context& c, const toml::table& root, std::map<std::string, PatchSource>& patches, DescriptionData& d)
{
    const toml::node* node = root.get("programs");
    if (!node) {
        c.error = c.fileName + ":1: no [programs] table: program 0 must name a patch";
        return false;
    }
    const toml::table* table = node->as_table();
    if (!table)
        return c.fail(*node, "programs must be a table of program number = \"patch name\"");
    std::map<int, std::pair<std::string, const toml::node*>> programs;
    for (auto&& [key, value] : *table) {
        std::string number(key.str());
        int program = -1;
        // The key must be one to three digits: "7" and "007" give 7, "-1" and "1000" are refused
        // here, "200" fails the range check below.
        if (!number.empty() && number.size() <= 3 && number.find_first_not_of("0123456789") == std::string::npos)
            program = std::stoi(number);
        if (program < 0 || program > 127)
            return c.fail(value, "program \"" + number + "\" is not a program number 0..127");
        auto name = value.value_exact<std::string>();
        if (!name || !patches.count(*name))
            return c.fail(value, "program " + number + " names " + (name ? "\"" + *name + "\"" : "no string") +
                                     ", which is not a patch");
        programs[program] = {*name, &value};
    }
    if (programs.empty())
        return c.fail(*table, "the program table is empty: program 0 must name a patch");
    // The keys are distinct numbers 0..127, so requiring each of 0..n-1 for n entries means
    // exactly 0..n-1: with keys 0, 1 and 3 the check fails at 2.
    for (int p = 0; p < static_cast<int>(programs.size()); ++p)
        if (!programs.count(p))
            return c.fail(*table, "program " + std::to_string(p) +
                                      " is missing: programs must be numbered 0, 1, 2 ... without gaps");
    std::set<std::string> used;
    // The map is ordered by program number, so programs and programPatches are indexed by the
    // program number.
    for (auto& [program, entry] : programs) {
        const PatchSource& source = patches[entry.first];
        PatchData patch;
        // The first voiceParameterCount bytes are the voice part, the rest up to
        // patchParameterCount the channel part.
        std::copy(source.bytes, source.bytes + voiceParameterCount, patch.voice);
        std::copy(source.bytes + voiceParameterCount, source.bytes + patchParameterCount, patch.channel);
        patch.polyphony = source.polyphony;
        patch.modulation = source.modulation;
        d.programs.push_back(patch);
        d.programPatches.push_back(entry.first);
        used.insert(entry.first);
    }
    // A patch counts as used when it is in the program map or named by some inherit.
    for (auto& [name, patch] : patches)
        if (const toml::node* base = patch.table->get("inherit"))
            used.insert(base->value_or(std::string()));
    // Unused patches only warn; they are still resolved and checked.
    for (auto& [name, patch] : patches)
        if (!used.count(name))
            c.warnings.push_back(c.at(*patch.table) + "patch " + name +
                                 " is neither in the program map nor inherited from");
    return true;
}

bool readGlobals(Context& c, const toml::table& root, DescriptionData& d)
{
    // Every global starts at its default, so a missing [globals] table or a missing key leaves
    // defaults.
    d.globalParameters.resize(globalParameterCount);
    for (int i = 0; i < globalParameterCount; ++i)
        d.globalParameters[i] = globalParameter(i).defaultValue;
    const toml::node* node = root.get("globals");
    if (!node)
        return true;
    const toml::table* table = node->as_table();
    if (!table)
        return c.fail(*node, "globals must be a table of global parameters");
    for (auto&& [key, value] : *table) {
        std::string name(key.str());
        int index = findGlobalParameter(name);
        if (index < 0)
            return c.fail(value, "unknown global parameter \"" + name + "\"");
        if (!readValue(c, globalParameter(index), "globals." + name, value, d.globalParameters[index]))
            return false;
    }
    return true;
}

bool readSpeech(Context& c, const toml::table& root, DescriptionData& d)
{
    const toml::node* node = root.get("speech");
    if (!node)
        return true;
    const toml::table* table = node->as_table();
    if (!table)
        return c.fail(*node, "speech must be a table with texts = [ ... ]");
    for (auto&& [key, value] : *table) {
        // texts is the only key [speech] accepts.
        if (key != "texts")
            return c.fail(value, "unknown key \"" + std::string(key.str()) + "\" in [speech] (texts)");
        const toml::array* texts = value.as_array();
        if (!texts)
            return c.fail(value, "speech.texts must be a list of strings");
        // The size starts at 4 for the count; each text adds a 4-byte offset, its bytes and one
        // byte after them. For "hi" and "abc": 4 + 7 + 8 = 19.
        uint32_t blockSize = 4;
        for (const toml::node& item : *texts) {
            auto text = item.value_exact<std::string>();
            if (!text)
                return c.fail(item, "every speech text must be a string");
            // Each text is counted with one byte after it, so a zero character inside it is
            // refused.
            if (text->find('\0') != std::string::npos)
                return c.fail(item, "a speech text cannot hold a zero character");
            if (d.speechTexts.size() == speechTextSlots)
                return c.fail(item, "more than 256 speech texts");
            const std::string textName = "speech text " + std::to_string(d.speechTexts.size());
            // checkSpeechText's notes only warn; their positions are shown counting from 1.
            for (const SpeechTextNote& note : checkSpeechText(*text))
                c.warnings.push_back(c.at(item) + textName + ", character " + std::to_string(note.position + 1) + ": " +
                                     note.message);
            d.speechTexts.push_back(*text);
            // The text's "file:line" is kept alongside it at the same index.
            d.speechTextPlaces.push_back(c.fileName + ":" + std::to_string(item.source().begin.line));
            blockSize += 4 + static_cast<uint32_t>(text->size()) + 1;
            // The count and offsets included, the block must stay below the size that means "none".
            if (blockSize >= speechSizeLimit)
                return c.fail(item, "the speech texts take " + std::to_string(blockSize) +
                                        " bytes with their offsets, more than 8191");
        }
        // A warning only; texts 63 and up are still stored.
        if (d.speechTexts.size() > 63)
            c.warnings.push_back(c.at(value) + "only texts 0 to 62 can be selected by controller 4");
    }
    return true;
}

bool readChannels(Context& c, const toml::table& root, DescriptionData& d)
{
    // By default MIDI channel n (1..16) goes to synth channel n-1, counted from 0.
    for (int i = 0; i < 16; ++i)
        d.channelMap[i] = static_cast<int8_t>(i);
    const toml::node* node = root.get("channels");
    if (!node)
        return true;
    const toml::table* table = node->as_table();
    if (!table)
        return c.fail(*node, "channels must be a table of MIDI channel = synth channel (1..16, 0 to drop)");
    for (auto&& [key, value] : *table) {
        std::string number(key.str());
        int midiChannel = 0;
        // The key must be one or two digits naming 1..16.
        if (!number.empty() && number.size() <= 2 && number.find_first_not_of("0123456789") == std::string::npos)
            midiChannel = std::stoi(number);
        if (midiChannel < 1 || midiChannel > 16)
            return c.fail(value, "\"" + number + "\" is not a MIDI channel 1..16");
        int64_t target;
        if (!readInteger(c, value, "channels." + number + " (0 drops the channel)", 0, 16, target))
            return false;
        // The target is stored counted from 0, so 0 becomes -1, which drops the channel:
        // channels.10 = 3 sets channelMap[9] to 2.
        d.channelMap[midiChannel - 1] = static_cast<int8_t>(target - 1);
    }
    return true;
}

} // namespace

bool readDescription(const std::string& text, const std::string& fileName, DescriptionData& description,
                     std::vector<std::string>& warnings, std::string& error)
{
    // Starts from an empty DescriptionData so nothing from an earlier read mixes in; after a
    // failure it may still hold what the readers stored before failing.
    description = DescriptionData{};
    toml::table root;
    try {
        // A syntax error is reported in the same "file:line: " form as every other complaint.
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        error = fileName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    Context c{fileName, {}, warnings};
    // Unknown top-level keys are refused before anything is read.
    for (auto&& [key, value] : root) {
        if (key != "patch" && key != "programs" && key != "globals" && key != "speech" && key != "channels") {
            error = c.at(value) + "unknown top-level key \"" + std::string(key.str()) +
                    "\" (patch, programs, globals, speech, channels)";
            return false;
        }
    }
    std::map<std::string, PatchSource> patches;
    // Patches must be resolved before programs copy them; && stops at the first failing reader,
    // whose message is in c.error, while warnings added before it stay in the caller's list.
    bool ok = readPatches(c, root, patches) && readPrograms(c, root, patches, description) &&
              readGlobals(c, root, description) && readSpeech(c, root, description) &&
              readChannels(c, root, description);
    if (!ok)
        error = c.error;
    return ok;
}
