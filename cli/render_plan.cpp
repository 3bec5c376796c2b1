/*
 * Settles -o and --output-type into either one template for all inputs or one plain path for a
 * single input, then expands that into a job for each input. The container of a job is read back
 * from its finished path, so path and format cannot disagree. A first loop builds the jobs and
 * refuses clashing paths, a second fills in quality, channels and sample format by container, and
 * a last one copies the mixing rate, which an Opus job may have changed in args. jobOutputPath
 * serves the plan and can name further subsongs and stems from the same job.
 */
#include "cli/render_plan.h"

#include <map>

#include "cli/module_text.h"
#include "cli/output_set.h"

namespace tramuxm_cli {

namespace {

const char* extensionOf(Container container) {
    switch (container) {
        case Container::Wav: return ".wav";
        case Container::Flac: return ".flac";
        case Container::Raw: return ".raw";
        case Container::Ogg: return ".ogg";
        case Container::Opus: return ".opus";
        case Container::Mp3: return ".mp3";
    }
    // A container the switch does not list ends up here and gets .wav.
    return ".wav";
}

// Looks the type up as the extension of a made-up path, so "flac" is tested as "x.flac" and type
// names follow the same rules as file names. An empty type or "-" is turned away first and leaves
// container as the caller set it.
bool containerNamed(const std::string& type, Container& container) {
    return !type.empty() && type != "-" && containerForPath("x." + type, container);
}

// The module's name for {title}, as UTF-8 in its tracker's code page: from
// the first 58 bytes, the signature, the name and the tracker's name.
std::string titleOf(const ModuleInput& input) {
    constexpr int64_t kHeadBytes = 58;
    std::vector<uint8_t> bytes;
    std::string error;
    // An unreadable or too short input gives an empty title and its error text is dropped, so a
    // missing title alone does not stop the plan.
    if (!readInput(input, bytes, error, kHeadBytes) || int64_t(bytes.size()) < kHeadBytes) return {};
    // The name takes bytes 17 to 36, byte 37 is passed over, and the tracker's name takes 38 to
    // 57, which is why 58 bytes are needed.
    return safeFileName(moduleText(reinterpret_cast<const char*>(bytes.data()) + 17, 20,
                                   reinterpret_cast<const char*>(bytes.data()) + 38));
}

}  // namespace

std::string jobOutputPath(const RenderJob& job, int subsong, bool tagSubsong, int channel) {
    std::string path = job.output.path;
    if (!job.pattern.empty()) {
        // A copy, so that naming a stem or a later subsong leaves the job's own fields as planned.
        NameFields fields = job.fields;
        fields.subsong = subsong;
        fields.channel = channel;
        path = expandTemplate(job.pattern, fields);
    }
    // Subsong 1 keeps the untagged name: "a.wav" is followed by "a.sub2.wav". The tag goes on
    // before the stem's channel is added below, so a stem's name is built from its subsong's name.
    if (tagSubsong && subsong > 1 && !usesField(job.pattern, "subsong")) {
        path = taggedPath(path, ".sub" + std::to_string(subsong));
    }
    if (channel > 0 && !usesField(job.pattern, "channel")) path = stemPath(path, channel);
    return path;
}

// Changes args as well as jobs: an Opus output may set args.playback.rate. Jobs are appended as
// they are accepted, so after a usage error the list may be partly filled and must not be
// rendered.
int planRender(RenderArgs& args, const std::vector<ModuleInput>& inputs, bool batch, std::vector<RenderJob>& jobs) {
    const bool several = batch || inputs.size() > 1;
    Container typed = Container::Wav;
    const bool typeGiven = containerNamed(args.outputType, typed);
    const std::string& output = args.output;

    // One template for all: a folder and a template are made one.
    std::string pattern;
    // After the chain below exactly one of pattern and plainPath is set. A plain path is accepted
    // for a single module only, since it cannot tell two apart.
    std::string plainPath;
    Container named = Container::Wav;
    if (output == "-") {
        if (several) return usageError(CommandKind::Render, "-o - takes one module only");
        if (typeGiven && typed != Container::Raw) {
            return usageError(CommandKind::Render, "-o - writes raw samples: not --output-type " + args.outputType);
        }
        plainPath = "-";
    } else if (isTemplate(output)) {
        const std::string problem = templateProblem(output);
        if (!problem.empty()) return usageError(CommandKind::Render, problem);
        pattern = output;
        if (containerForPath(output, named)) {
            if (typeGiven && named != typed) {
                return usageError(CommandKind::Render,
                                  "--output-type " + args.outputType + " but the template ends in another: " + output);
            }
        } else {
            // A template without a known extension gets that of --output-type, or .wav when none
            // is given: "out/{name}" becomes "out/{name}.wav".
            pattern += extensionOf(typed);
        }
    } else if (output.empty() || isFolder(output) || output.back() == '/' ||
               (several && !containerForPath(output, named))) {
        // A folder (made as needed): {path} keeps inputs of one name in
        // different folders apart.
        const std::string folder = output.empty() || output.back() == '/' ? output : output + "/";
        pattern = folder + (several ? "{path}" : "{name}") + extensionOf(typed);
    } else if (several) {
        // What is left for several modules is a name with a known extension, such as "out.flac",
        // which is one file and cannot hold them all.
        return usageError(CommandKind::Render, "with several modules, -o must name a folder or be a template such as "
                                               "'out/{path}.flac': " +
                                                   output);
    } else if (containerForPath(output, named)) {
        if (typeGiven && named != typed) {
            return usageError(CommandKind::Render, "--output-type " + args.outputType + " but -o names another: " + output);
        }
        plainPath = output;
    } else if (typeGiven) {
        // The type is added to the name as given: "song" with --output-type flac becomes
        // "song.flac".
        plainPath = output + extensionOf(typed);
    } else {
        return usageError(CommandKind::Render, "cannot tell the format of " + output +
                                                   " (use .wav, .flac, .ogg, .opus, .mp3, .raw, - or --output-type)");
    }

    // Asked once here, so that the inputs' first bytes are read for a title only when the template
    // uses it.
    const bool titled = usesField(pattern, "title");
    std::map<std::string, std::string> written;  // output: the input that writes it
    for (const ModuleInput& input : inputs) {
        RenderJob job;
        job.input = input;
        job.pattern = pattern;
        job.fields.name = input.name.empty() ? "out" : input.name;
        job.fields.dir = input.dir;
        if (titled) job.fields.title = titleOf(input);
        job.fields.subsong = args.playback.subsong > 0 ? args.playback.subsong : 1;
        // The path is made without a subsong tag or channel, since it stands for the mix of the
        // first subsong rendered.
        job.output.path = plainPath.empty() ? jobOutputPath(job, job.fields.subsong, false, 0) : plainPath;
        if (!containerForPath(job.output.path, job.output.container)) {
            return usageError(CommandKind::Render, "cannot tell the format of " + job.output.path +
                                                       " (use .wav, .flac, .ogg, .opus, .mp3, .raw or -)");
        }
        // emplace leaves an existing entry alone, so on a clash at->second is still the earlier
        // input and the message can name both.
        auto [at, fresh] = written.emplace(job.output.path, input.shown);
        if (!fresh) {
            return usageError(CommandKind::Render, at->second + " and " + input.shown +
                                                       " would both be written to " + job.output.path +
                                                       (pattern.empty() || usesField(pattern, "path") ||
                                                                usesField(pattern, "dir")
                                                            ? ""
                                                            : " (use {path} or {dir} in -o)"));
        }
        jobs.push_back(job);
    }

    for (RenderJob& job : jobs) {
        OutputTarget& target = job.output;
        if (isCompressed(target.container)) {
            if (!args.format.empty()) {
                return usageError(CommandKind::Render,
                                  "--format applies to WAV, FLAC and raw output, not to " + target.path);
            }
            // The default depends on the container, so it can be chosen only now that the path has
            // settled it.
            target.quality = args.quality.value_or(defaultQuality(target.container));
        } else if (args.quality) {
            return usageError(CommandKind::Render, "--quality applies to .ogg, .opus and .mp3 output");
        }
        if (target.container == Container::Opus) {
            // Opus holds a few rates only: 48000 Hz unless another is asked for.
            if (!args.playback.rateGiven) {
                // Written to args rather than to the job, because the loop at the end hands this
                // rate to all jobs.
                args.playback.rate = 48000;
            } else if (!opusHoldsRate(args.playback.rate)) {
                return usageError(CommandKind::Render, "Opus holds 8000, 12000, 16000, 24000 or 48000 Hz, not " +
                                                           std::to_string(args.playback.rate));
            }
        }
        target.channels = args.playback.mono ? 1 : 2;
        if (args.format.empty()) {
            // Compressed outputs come this way too, as --format was refused for them above, and
            // get S16.
            target.format = target.container == Container::Raw ? SampleFormat::F32 : SampleFormat::S16;
        } else {
            target.format = args.format == "s24"   ? SampleFormat::S24
                            : args.format == "f32" ? SampleFormat::F32
                                                   : SampleFormat::S16;
        }
        // Without --format a FLAC target was given S16 above, so F32 here means that the user
        // asked for it.
        if (target.container == Container::Flac && target.format == SampleFormat::F32) {
            return usageError(CommandKind::Render, "FLAC holds integer samples: use --format s16 or s24");
        }
        target.force = args.force;
    }
    // Once every job is seen: an Opus output sets the rate they all mix at.
    for (RenderJob& job : jobs) job.output.rate = args.playback.rate;
    return kExitOk;
}

}  // namespace tramuxm_cli
