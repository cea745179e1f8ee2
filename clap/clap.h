// Our own declarations of the CLAP 1.x binary interface: the records, callback
// types and constants a stereo effect with parameters, state, latency, tail and
// presets touches, under their published C names. Every record carries
// compile-time checks of its size and field offsets on a 64-bit target
// (x86-64, AArch64) and on 32-bit ARM hard-float, so a layout slip fails the
// build instead of a host.
#pragma once

#include <cstddef>
#include <cstdint>

// The 32-bit figures below are those of the ARM EABI, where 64-bit integers
// and doubles inside a record align to 8 bytes (i386 would place them at 4).
static_assert(sizeof(void*) == 8 || (alignof(std::int64_t) == 8 && alignof(double) == 8),
              "the 32-bit layouts here assume 8-byte alignment of 64-bit fields");
// C++ leaves the size of bool to the compiler, yet callbacks here take and return bool across the
// binary boundary. A wider bool would change what the other side reads from a result such as that
// of init or try_push.
static_assert(sizeof(bool) == 1, "CLAP passes C bool as one byte");

// Offsets are checked against the published layout: {32-bit, 64-bit}.
#define CLAP_CHECK_FIELD(T, f, off32, off64) \
    static_assert(offsetof(T, f) == (sizeof(void*) == 8 ? (off64) : (off32)), #T "::" #f)
// The size check covers what field offsets cannot show: the width of the last field and the
// padding after it. A record of 64-bit fields that ends in a lone 32-bit one, for instance, is
// rounded up to a multiple of 8, and both sides must agree on that figure.
#define CLAP_CHECK_SIZE(T, size32, size64) \
    static_assert(sizeof(T) == (sizeof(void*) == 8 ? (size64) : (size32)), "sizeof " #T)

extern "C" {

// ---------------------------------------------------------------- basics

typedef struct clap_version {
    // Three 32-bit numbers fill 12 bytes in both widths. Where this record opens another one, a
    // following pointer starts at 12 on a 32-bit target but at 16 on a 64-bit one, because it must
    // align to 8.
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
} clap_version_t;
// The first member has no check because a standard-layout record always starts with it at offset
// 0. The same holds for the first field of the records below.
CLAP_CHECK_FIELD(clap_version_t, minor, 4, 4);
CLAP_CHECK_FIELD(clap_version_t, revision, 8, 8);
CLAP_CHECK_SIZE(clap_version_t, 12, 12);

// An id names a parameter or port by itself and is not its index. In the params extension,
// get_info takes an index, while get_value and the text calls take the id found there.
typedef std::uint32_t clap_id;
// With a factor of 2^31, one and a half quarter notes are stored as 3221225472. Convert to double
// before dividing by the factor, since an integer division drops the fraction of a beat.
typedef std::int64_t clap_beattime;    // fixed point, CLAP_BEATTIME_FACTOR per quarter note
// Half a second is 2^30, or 1073741824. The type is the same integer as clap_beattime, so the
// compiler does not notice when a beat position is passed where seconds are meant.
typedef std::int64_t clap_sectime;     // fixed point, CLAP_SECTIME_FACTOR per second
typedef std::uint64_t clap_timestamp;  // seconds since 1970-01-01 UTC
// These are fixed-width integers and not enums, whose underlying size a compiler may choose, so
// arguments, results and record fields keep one width on both sides of the interface.
typedef std::int32_t clap_process_status;
typedef std::int32_t clap_log_severity;
typedef std::uint32_t clap_param_info_flags;
typedef std::uint32_t clap_param_rescan_flags;
typedef std::uint32_t clap_param_clear_flags;

// A declared but incomplete type is enough to form a pointer, so callback types can name these
// records before their layouts are known.
struct clap_plugin;
struct clap_host;
struct clap_process;
struct clap_istream;
struct clap_ostream;
struct clap_input_events;
struct clap_output_events;

// ---------------------------------------------------------------- streams

// Both move at most `size` bytes and return how many moved, 0 at the end of
// the input, or a negative number on error: a caller must loop.
typedef struct clap_istream {
    // This belongs to whoever supplied the stream. The callback receives the stream record and
    // finds its own state through ctx, so a caller passes the same record pointer on and leaves
    // ctx alone.
    void* ctx;
    // The requested size is unsigned but the result is signed, so test for a negative result
    // before using it as a count. For 1000 wanted bytes, a result of 600 means calling again with
    // buffer + 600 and size 400; a 0 at that point means the data ended early.
    std::int64_t (*read)(const struct clap_istream* stream, void* buffer, std::uint64_t size);
} clap_istream_t;
CLAP_CHECK_FIELD(clap_istream_t, read, 4, 8);
CLAP_CHECK_SIZE(clap_istream_t, 8, 16);

typedef struct clap_ostream {
    void* ctx;
    // Short writes are normal. If 100 bytes are offered and 60 are taken, the next call must offer
    // buffer + 60 with size 40. Treating the first result as success would leave a truncated state
    // behind.
    std::int64_t (*write)(const struct clap_ostream* stream, const void* buffer,
                          std::uint64_t size);
} clap_ostream_t;
CLAP_CHECK_FIELD(clap_ostream_t, write, 4, 8);
CLAP_CHECK_SIZE(clap_ostream_t, 8, 16);

// ---------------------------------------------------------------- events

typedef struct clap_event_header {
    // The size lets a receiver copy an event without knowing its type, so a sender must give the
    // size of the full record and not of the header. A parameter value event is 48 bytes on 32-bit
    // targets and 56 on 64-bit ones.
    std::uint32_t size;  // of the whole event, header included
    // The offset counts from the first frame of the current block, so it lies below frames_count.
    // Events with an equal time belong to the same frame, which is how ClapPlugin::applyFrame
    // groups them.
    std::uint32_t time;  // frame offset within the block
    // Type numbers are meaningful only within their space. Compare this with
    // CLAP_CORE_EVENT_SPACE_ID before looking at type, or a foreign event numbered 5 would be read
    // as a parameter value.
    std::uint16_t space_id;
    // The type decides which record the header pointer may be cast to. The cast works because each
    // event record has its header as the first member, at the same address as the whole event.
    std::uint16_t type;
    std::uint32_t flags;
} clap_event_header_t;
CLAP_CHECK_FIELD(clap_event_header_t, time, 4, 4);
CLAP_CHECK_FIELD(clap_event_header_t, space_id, 8, 8);
CLAP_CHECK_FIELD(clap_event_header_t, type, 10, 10);
CLAP_CHECK_FIELD(clap_event_header_t, flags, 12, 12);
// The fields add up to 4 + 4 + 2 + 2 + 4 = 16 with no padding, so an event's own fields start at
// offset 16 in both widths.
CLAP_CHECK_SIZE(clap_event_header_t, 16, 16);

// A value or modulation for a parameter; note_id, port_index, channel and key
// are -1 for "any", which is all a global parameter sees.
typedef struct clap_event_param_value {
    // The header has to stay first. Event lists deal in header pointers, and the cast to this type
    // and back depends on both having one address.
    clap_event_header_t header;
    clap_id param_id;
    // The id before it ends at 20. A 4-byte pointer fits there directly, while an 8-byte one moves
    // to 24, and the fields after it differ by 8 between the two widths from here on.
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    // The key ends at 34 on 32-bit targets and at 42 on 64-bit ones. The double after it must
    // align to 8, so six bytes of padding follow in both cases and value lands at 40 or 48.
    std::int16_t key;
    // This is the new absolute value in the parameter's plain range, from min_value to max_value
    // of its info record, and not a normalized 0 to 1 figure unless that is the range.
    double value;
} clap_event_param_value_t;
CLAP_CHECK_FIELD(clap_event_param_value_t, param_id, 16, 16);
CLAP_CHECK_FIELD(clap_event_param_value_t, cookie, 20, 24);
CLAP_CHECK_FIELD(clap_event_param_value_t, note_id, 24, 32);
CLAP_CHECK_FIELD(clap_event_param_value_t, port_index, 28, 36);
CLAP_CHECK_FIELD(clap_event_param_value_t, channel, 30, 38);
CLAP_CHECK_FIELD(clap_event_param_value_t, key, 32, 40);
CLAP_CHECK_FIELD(clap_event_param_value_t, value, 40, 48);
CLAP_CHECK_SIZE(clap_event_param_value_t, 48, 56);

// The layout equals that of clap_event_param_value, so nothing but header.type tells them apart.
// With a value of 0.5 and an amount of 0.2 the effect hears 0.7 while the stored value remains
// 0.5. Reading the event as a value would overwrite the 0.5 with 0.2.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double amount;  // added to the value, in the parameter's own units
} clap_event_param_mod_t;
CLAP_CHECK_FIELD(clap_event_param_mod_t, param_id, 16, 16);
CLAP_CHECK_FIELD(clap_event_param_mod_t, cookie, 20, 24);
CLAP_CHECK_FIELD(clap_event_param_mod_t, note_id, 24, 32);
// This check also pins the two fields not listed. note_id ends at 28 or 36 and key starts at 32 or
// 40, which leaves exactly the four bytes that port_index and channel need.
CLAP_CHECK_FIELD(clap_event_param_mod_t, key, 32, 40);
CLAP_CHECK_FIELD(clap_event_param_mod_t, amount, 40, 48);
CLAP_CHECK_SIZE(clap_event_param_mod_t, 48, 56);

// The beginning and the end of a gesture share this record and differ in header.type. It carries
// no value: the values moved in between travel as separate parameter value events.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;
CLAP_CHECK_FIELD(clap_event_param_gesture_t, param_id, 16, 16);
// The widest member is 32 bits, so the record needs no tail padding and stays at 20 bytes, which
// is not a multiple of 8.
CLAP_CHECK_SIZE(clap_event_param_gesture_t, 20, 20);

typedef struct clap_event_transport {
    clap_event_header_t header;
    // Read the flags first, as they tell which of the fields below carry information. They end at
    // 20, and the 64-bit position after them aligns to 24, leaving four bytes of padding.
    std::uint32_t flags;  // CLAP_TRANSPORT_*
    // Meaningful when CLAP_TRANSPORT_HAS_BEATS_TIMELINE is set. It counts quarter notes whatever
    // the time signature, so in 6/8 a bar is 6 * 4 / 8 = 3 of these beats long.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    // Meaningful when CLAP_TRANSPORT_HAS_TEMPO is set. Unlike the positions, it is a plain double
    // and is not scaled by a factor.
    double tempo;      // beats per minute
    // Added once per frame for a tempo ramp: from 120 with an increment of 0.001, the tempo 480
    // frames later is 120.48. Zero means a constant tempo.
    double tempo_inc;  // per frame, to the next transport event
    // The loop bounds are given on both timelines, in their respective fixed-point units, and
    // apply while CLAP_TRANSPORT_IS_LOOP_ACTIVE is set.
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // Subtracting this from song_pos_beats gives the place within the bar. In 4/4 at quarter note
    // 10, the bar starts at 8 and has number 2, since counting begins at 0, and the position is 2
    // quarter notes into it.
    clap_beattime bar_start;
    std::int32_t bar_number;  // the first bar is 0
    // Both halves of the time signature depend on CLAP_TRANSPORT_HAS_TIME_SIGNATURE. Check it
    // before dividing by the denominator.
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
} clap_event_transport_t;
CLAP_CHECK_FIELD(clap_event_transport_t, flags, 16, 16);
CLAP_CHECK_FIELD(clap_event_transport_t, song_pos_beats, 24, 24);
CLAP_CHECK_FIELD(clap_event_transport_t, song_pos_seconds, 32, 32);
CLAP_CHECK_FIELD(clap_event_transport_t, tempo, 40, 40);
CLAP_CHECK_FIELD(clap_event_transport_t, tempo_inc, 48, 48);
CLAP_CHECK_FIELD(clap_event_transport_t, loop_start_beats, 56, 56);
CLAP_CHECK_FIELD(clap_event_transport_t, loop_end_beats, 64, 64);
CLAP_CHECK_FIELD(clap_event_transport_t, loop_start_seconds, 72, 72);
CLAP_CHECK_FIELD(clap_event_transport_t, loop_end_seconds, 80, 80);
CLAP_CHECK_FIELD(clap_event_transport_t, bar_start, 88, 88);
CLAP_CHECK_FIELD(clap_event_transport_t, bar_number, 96, 96);
CLAP_CHECK_FIELD(clap_event_transport_t, tsig_num, 100, 100);
CLAP_CHECK_FIELD(clap_event_transport_t, tsig_denom, 102, 102);
// There is no pointer in this record, so its two layouts are identical. The last field ends at
// 104, already a multiple of 8.
CLAP_CHECK_SIZE(clap_event_transport_t, 104, 104);

// The host's events for one block, sorted by time; get() past the end
// answers null.
typedef struct clap_input_events {
    void* ctx;
    // This counts events, whereas the size field in an event header counts bytes. Valid indices
    // run from 0 to one less than the result.
    std::uint32_t (*size)(const struct clap_input_events* list);
    // Events differ in length, so they are fetched one at a time by index; stepping a header
    // pointer as if it walked an array would land inside an event. The returned record is const
    // and remains the list's own.
    const clap_event_header_t* (*get)(const struct clap_input_events* list, std::uint32_t index);
} clap_input_events_t;
CLAP_CHECK_FIELD(clap_input_events_t, size, 4, 8);
CLAP_CHECK_FIELD(clap_input_events_t, get, 8, 16);
CLAP_CHECK_SIZE(clap_input_events_t, 12, 24);

// The plug-in's events for one block, pushed in time order; the host copies
// each one and may refuse it (false) when it has no room.
typedef struct clap_output_events {
    void* ctx;
    // Because the event is copied, it may be a local variable of the caller. A refused event has
    // not been delivered, so a caller that ignores false loses that parameter move or gesture end.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;
CLAP_CHECK_FIELD(clap_output_events_t, try_push, 4, 8);
CLAP_CHECK_SIZE(clap_output_events_t, 8, 16);

// ---------------------------------------------------------------- process

typedef struct clap_audio_buffer {
    // One of the two is set, as the port's flags and the host agree.
    float** data32;
    // Both pointers lead to an array of channel pointers, indexed by channel and then by frame.
    // The sample types are not interchangeable: reading doubles through data32 gives garbage and
    // no conversion.
    double** data64;
    // This is the length of the outer pointer array. The number of frames in each channel is not
    // stored here but in clap_process::frames_count.
    std::uint32_t channel_count;
    std::uint32_t latency;
    // In a stereo buffer a mask of 2 says that the right channel, index 1, is constant, and 3 says
    // so of both. A clear bit makes no promise either way. On an output buffer the plug-in sets
    // the mask, so a bit left over from an earlier block would misdescribe a channel that varies.
    std::uint64_t constant_mask;  // bit i: channel i holds one value throughout
} clap_audio_buffer_t;
CLAP_CHECK_FIELD(clap_audio_buffer_t, data64, 4, 8);
CLAP_CHECK_FIELD(clap_audio_buffer_t, channel_count, 8, 16);
CLAP_CHECK_FIELD(clap_audio_buffer_t, latency, 12, 20);
CLAP_CHECK_FIELD(clap_audio_buffer_t, constant_mask, 16, 24);
CLAP_CHECK_SIZE(clap_audio_buffer_t, 24, 32);

typedef struct clap_process {
    // The type is signed to make room for -1, so check for it before using the value as a running
    // frame count.
    std::int64_t steady_time;  // frames since activation, -1 if the host keeps none
    // One count serves all ports and channels of the block. It may change from call to call, up to
    // the max_frames_count passed to activate.
    std::uint32_t frames_count;
    // This describes the timeline at the first frame of the block. Changes later in the block
    // arrive as CLAP_EVENT_TRANSPORT events in in_events. On 64-bit targets four bytes of padding
    // precede the pointer.
    const clap_event_transport_t* transport;  // null when there is no timeline
    const clap_audio_buffer_t* audio_inputs;
    // The input array is const and this one is not, since the plug-in writes the samples and also
    // the constant_mask of its outputs.
    clap_audio_buffer_t* audio_outputs;
    // These count ports, not channels: one stereo input gives 1 here and a channel_count of 2 in
    // its buffer.
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;
CLAP_CHECK_FIELD(clap_process_t, frames_count, 8, 8);
CLAP_CHECK_FIELD(clap_process_t, transport, 12, 16);
CLAP_CHECK_FIELD(clap_process_t, audio_inputs, 16, 24);
CLAP_CHECK_FIELD(clap_process_t, audio_outputs, 20, 32);
CLAP_CHECK_FIELD(clap_process_t, audio_inputs_count, 24, 40);
CLAP_CHECK_FIELD(clap_process_t, audio_outputs_count, 28, 44);
CLAP_CHECK_FIELD(clap_process_t, in_events, 32, 48);
CLAP_CHECK_FIELD(clap_process_t, out_events, 36, 56);
CLAP_CHECK_SIZE(clap_process_t, 40, 64);

// ---------------------------------------------------------------- plug-in and host

typedef struct clap_plugin_descriptor {
    // The version comes first so that it can be read at offset 0 whatever follows it. The host,
    // entry and indexer records and the provider descriptor open the same way.
    clap_version_t clap_version;
    const char* id;  // reverse-domain, stable forever
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // There is no count beside the array, so the closing null pointer is what stops a reader.
    // Without it the reader would run past the end.
    const char* const* features;  // null-terminated
} clap_plugin_descriptor_t;
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, id, 12, 16);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, name, 16, 24);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, vendor, 20, 32);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, url, 24, 40);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, manual_url, 28, 48);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, support_url, 32, 56);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, version, 36, 64);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, description, 40, 72);
CLAP_CHECK_FIELD(clap_plugin_descriptor_t, features, 44, 80);
CLAP_CHECK_SIZE(clap_plugin_descriptor_t, 48, 88);

// The record is a table of functions that take the record itself. The usual order is init,
// activate, start_processing, any number of process calls, stop_processing, deactivate and
// destroy, with activation and processing repeatable in between.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    // This is opaque to the host. ClapPlugin::of casts it back to the instance, so it must point
    // to a ClapPlugin before any callback that uses of() can run.
    void* plugin_data;
    // Creation and initialization are separate steps. The host's extensions may be asked for from
    // here on, not while the factory is still building the record.
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    // The sample rate and block limits hold until deactivate. That makes this the place to
    // allocate for the largest block, so that process need not allocate on the audio thread.
    // ClapPlugin::activate receives the rate and the upper limit.
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate,
                     std::uint32_t min_frames_count, std::uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    // This clears running signal state such as delay lines and filter memories. Parameter values
    // are not part of it and persist.
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    // The result is an untyped pointer that the caller casts to the record belonging to the id.
    // Returning the wrong record for an id compiles without complaint and fails when the host
    // calls through it. An unknown id gets null.
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    // This is the host's answer to request_callback and gives work begun on another thread a
    // chance to finish on the main thread.
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;
CLAP_CHECK_FIELD(clap_plugin_t, plugin_data, 4, 8);
CLAP_CHECK_FIELD(clap_plugin_t, init, 8, 16);
CLAP_CHECK_FIELD(clap_plugin_t, destroy, 12, 24);
CLAP_CHECK_FIELD(clap_plugin_t, activate, 16, 32);
CLAP_CHECK_FIELD(clap_plugin_t, deactivate, 20, 40);
CLAP_CHECK_FIELD(clap_plugin_t, start_processing, 24, 48);
CLAP_CHECK_FIELD(clap_plugin_t, stop_processing, 28, 56);
CLAP_CHECK_FIELD(clap_plugin_t, reset, 32, 64);
CLAP_CHECK_FIELD(clap_plugin_t, process, 36, 72);
CLAP_CHECK_FIELD(clap_plugin_t, get_extension, 40, 80);
CLAP_CHECK_FIELD(clap_plugin_t, on_main_thread, 44, 88);
// The record consists of 12 pointers, hence 12 * 4 = 48 and 12 * 8 = 96 bytes. An added or missing
// callback shows up here even if the fields before it still match.
CLAP_CHECK_SIZE(clap_plugin_t, 48, 96);

typedef struct clap_host {
    clap_version_t clap_version;
    // This is for the host's own use. Callbacks take the clap_host record and not this pointer.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Null means that the host lacks the extension. ClapPlugin keeps one pointer per host
    // extension it uses and starts them all at null, so each needs a check before a call through
    // it.
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    // Asks for a deactivate and a new activate, which come later and not inside this call. It
    // suits changes that cannot happen while active, such as a different latency.
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    // The request may come from any thread, and the host follows it with on_main_thread at some
    // later time.
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;
CLAP_CHECK_FIELD(clap_host_t, host_data, 12, 16);
CLAP_CHECK_FIELD(clap_host_t, name, 16, 24);
CLAP_CHECK_FIELD(clap_host_t, vendor, 20, 32);
CLAP_CHECK_FIELD(clap_host_t, url, 24, 40);
CLAP_CHECK_FIELD(clap_host_t, version, 28, 48);
CLAP_CHECK_FIELD(clap_host_t, get_extension, 32, 56);
CLAP_CHECK_FIELD(clap_host_t, request_restart, 36, 64);
CLAP_CHECK_FIELD(clap_host_t, request_process, 40, 72);
CLAP_CHECK_FIELD(clap_host_t, request_callback, 44, 80);
CLAP_CHECK_SIZE(clap_host_t, 48, 88);

// A host walks indices from 0 to the count, reads descriptors, and passes the id of the chosen one
// to create_plugin. Descriptors are thus available without building an instance.
typedef struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, std::uint32_t index);
    // The returned record has not been initialized yet; its init comes next. Null reports failure,
    // which is also what ClapPlugin::create answers when memory runs short.
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory,
                                          const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;
CLAP_CHECK_FIELD(clap_plugin_factory_t, get_plugin_descriptor, 4, 8);
CLAP_CHECK_FIELD(clap_plugin_factory_t, create_plugin, 8, 16);
CLAP_CHECK_SIZE(clap_plugin_factory_t, 12, 24);

// The one exported symbol of a .clap is a record of this type named
// "clap_entry". init gets the path of the file and may be called once per
// load; get_factory answers null for a factory it does not have.
typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    // The id decides the type behind the pointer: CLAP_PLUGIN_FACTORY_ID stands for a
    // clap_plugin_factory_t, and the preset discovery ids for a clap_preset_discovery_factory_t.
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;
CLAP_CHECK_FIELD(clap_plugin_entry_t, init, 12, 16);
CLAP_CHECK_FIELD(clap_plugin_entry_t, deinit, 16, 24);
CLAP_CHECK_FIELD(clap_plugin_entry_t, get_factory, 20, 32);
CLAP_CHECK_SIZE(clap_plugin_entry_t, 24, 40);

// ---------------------------------------------------------------- extensions

typedef struct clap_audio_port_info {
    clap_id id;
    // The text lives inside the caller's record, so it must be copied in and terminated: at most
    // 255 bytes of text and a null. The number is written out because CLAP_NAME_SIZE is declared
    // further down, where a check ties the two together.
    char name[256];  // CLAP_NAME_SIZE
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;  // CLAP_PORT_STEREO, ... or null
    // Names the port of the opposite direction that may share its buffer with this one. When the
    // host makes use of it, input and output are the same memory, and writing an output frame
    // destroys the input frame not yet read.
    clap_id in_place_pair;  // CLAP_INVALID_ID when none
} clap_audio_port_info_t;
CLAP_CHECK_FIELD(clap_audio_port_info_t, name, 4, 4);
CLAP_CHECK_FIELD(clap_audio_port_info_t, flags, 260, 260);
CLAP_CHECK_FIELD(clap_audio_port_info_t, channel_count, 264, 264);
CLAP_CHECK_FIELD(clap_audio_port_info_t, port_type, 268, 272);
CLAP_CHECK_FIELD(clap_audio_port_info_t, in_place_pair, 272, 280);
// On 64-bit targets the last field ends at 284 and the size is rounded up to 288, because
// port_type aligns the record to 8. With 4-byte pointers it stays at 276.
CLAP_CHECK_SIZE(clap_audio_port_info_t, 276, 288);

typedef struct clap_plugin_audio_ports {
    // Inputs and outputs are numbered separately, so index 0 with is_input true and index 0 with
    // it false are two different ports.
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;
CLAP_CHECK_FIELD(clap_plugin_audio_ports_t, get, 4, 8);
CLAP_CHECK_SIZE(clap_plugin_audio_ports_t, 8, 16);

typedef struct clap_param_info {
    // Automation and saved sessions refer to this id, so it must stay with its parameter even if
    // the list is reordered. The index passed to get_info may change.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;       // handed back in every event for this parameter
    char name[256];     // CLAP_NAME_SIZE
    char module[1024];  // CLAP_PATH_SIZE, "group/subgroup"
    // The range and default are in plain units, the same ones used by value events, get_value and
    // the text conversions.
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;
CLAP_CHECK_FIELD(clap_param_info_t, flags, 4, 4);
CLAP_CHECK_FIELD(clap_param_info_t, cookie, 8, 8);
CLAP_CHECK_FIELD(clap_param_info_t, name, 12, 16);
CLAP_CHECK_FIELD(clap_param_info_t, module, 268, 272);
// The two layouts meet again here. With 4-byte pointers the module text ends at 268 + 1024 = 1292
// and the double aligns to 1296; with 8-byte ones it ends at 272 + 1024 = 1296 exactly.
CLAP_CHECK_FIELD(clap_param_info_t, min_value, 1296, 1296);
CLAP_CHECK_FIELD(clap_param_info_t, max_value, 1304, 1304);
CLAP_CHECK_FIELD(clap_param_info_t, default_value, 1312, 1312);
CLAP_CHECK_SIZE(clap_param_info_t, 1320, 1320);

typedef struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index,
                     clap_param_info_t* param_info);
    // From here on parameters are addressed by id. An id that came from an old session may no
    // longer exist, and false is the way to say so, with out_value then not to be used.
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity includes the terminating null, so a capacity of 8 holds 7 bytes of text. The
    // value is passed in and need not be the current one, as a host may ask for the text of any
    // point on an automation curve.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                          char* out_buffer, std::uint32_t out_buffer_capacity);
    // The inverse of value_to_text. It converts without changing the parameter, and false reports
    // text that cannot be understood.
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                          const char* param_value_text, double* out_value);
    // Takes parameter events outside process: on the main thread while
    // inactive, on the audio thread while active and not processing.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;
CLAP_CHECK_FIELD(clap_plugin_params_t, get_info, 4, 8);
CLAP_CHECK_FIELD(clap_plugin_params_t, get_value, 8, 16);
CLAP_CHECK_FIELD(clap_plugin_params_t, value_to_text, 12, 24);
CLAP_CHECK_FIELD(clap_plugin_params_t, text_to_value, 16, 32);
CLAP_CHECK_FIELD(clap_plugin_params_t, flush, 20, 40);
CLAP_CHECK_SIZE(clap_plugin_params_t, 24, 48);

typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // Used when a parameter has moved but no block may be running to carry the event out. The host
    // later calls flush or process, whose output list can take it.
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;
CLAP_CHECK_FIELD(clap_host_params_t, clear, 4, 8);
CLAP_CHECK_FIELD(clap_host_params_t, request_flush, 8, 16);
CLAP_CHECK_SIZE(clap_host_params_t, 12, 24);

typedef struct clap_plugin_state {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // Loading changes parameters without events, so the host learns of the new values only if it
    // is told, for example by a rescan with CLAP_PARAM_RESCAN_VALUES.
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;
CLAP_CHECK_FIELD(clap_plugin_state_t, load, 4, 8);
CLAP_CHECK_SIZE(clap_plugin_state_t, 8, 16);

typedef struct clap_host_state {
    // Tells the host that the saved state is out of date. A host cannot see this for itself when
    // the change did not pass through a parameter event.
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;
CLAP_CHECK_SIZE(clap_host_state_t, 4, 8);

typedef struct clap_plugin_latency {
    // The host delays other tracks by this much to keep them aligned. At 48000 Hz, 480 frames are
    // 10 ms, so a figure computed for one sample rate is wrong at another.
    std::uint32_t (*get)(const clap_plugin_t* plugin);  // frames
} clap_plugin_latency_t;
CLAP_CHECK_SIZE(clap_plugin_latency_t, 4, 8);

typedef struct clap_host_latency {
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;
CLAP_CHECK_SIZE(clap_host_latency_t, 4, 8);

typedef struct clap_plugin_tail {
    // The result is unsigned, but anything from 2147483647 upward already counts as endless. A
    // very long finite tail has to stay below that figure.
    std::uint32_t (*get)(const clap_plugin_t* plugin);  // frames; INT32_MAX or more: endless
} clap_plugin_tail_t;
CLAP_CHECK_SIZE(clap_plugin_tail_t, 4, 8);

typedef struct clap_host_tail {
    // The host does not poll the tail, so it must be told when the figure changes. The call
    // carries no value: the host asks the plug-in's get again.
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;
CLAP_CHECK_SIZE(clap_host_tail_t, 4, 8);

typedef struct clap_host_thread_check {
    // These two report on the calling thread. The extension is optional, so code that relies on it
    // needs an answer for a host without it.
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;
CLAP_CHECK_FIELD(clap_host_thread_check_t, is_audio_thread, 4, 8);
CLAP_CHECK_SIZE(clap_host_thread_check_t, 8, 16);

typedef struct clap_host_log {
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;
CLAP_CHECK_SIZE(clap_host_log_t, 4, 8);

// `location_kind` and `location` as the preset-discovery provider declared
// them; `load_key` picks a preset within a container, null otherwise.
typedef struct clap_plugin_preset_load {
    // The outcome is reported twice: as the result here, and through on_error or loaded of the
    // host's preset-load extension if it has one.
    bool (*from_location)(const clap_plugin_t* plugin, std::uint32_t location_kind,
                          const char* location, const char* load_key);
} clap_plugin_preset_load_t;
CLAP_CHECK_SIZE(clap_plugin_preset_load_t, 4, 8);

typedef struct clap_host_preset_load {
    // The location arguments repeat those given to from_location, so the host can match the report
    // to its request. os_error is the operating system's code, and msg is text for people.
    void (*on_error)(const clap_host_t* host, std::uint32_t location_kind, const char* location,
                     const char* load_key, std::int32_t os_error, const char* msg);
    void (*loaded)(const clap_host_t* host, std::uint32_t location_kind, const char* location,
                   const char* load_key);
} clap_host_preset_load_t;
CLAP_CHECK_FIELD(clap_host_preset_load_t, loaded, 4, 8);
CLAP_CHECK_SIZE(clap_host_preset_load_t, 8, 16);

// ---------------------------------------------------------------- preset discovery

typedef struct clap_universal_plugin_id {
    // The abi string says which plug-in format the id belongs to, so equal ids from two formats
    // are not confused.
    const char* abi;  // "clap", ...
    const char* id;
} clap_universal_plugin_id_t;
CLAP_CHECK_FIELD(clap_universal_plugin_id_t, id, 4, 8);
CLAP_CHECK_SIZE(clap_universal_plugin_id_t, 8, 16);

// The indexer's side of reading one location: begin_preset() opens each
// preset and the calls after it describe that preset.
typedef struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver* receiver,
                     std::int32_t os_error, const char* error_message);
    // One location can hold several presets, and each gets its own call with its own load_key.
    // That key later returns through from_location. A false result asks the provider to stop.
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver,
                         const char* name, const char* load_key);
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver,
                      std::uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver,
                        const char* creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    // Each time may be CLAP_TIMESTAMP_UNKNOWN on its own, so a provider that knows just one of
    // them can still pass it.
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver,
                        const char* feature);
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           const char* key, const char* value);
} clap_preset_discovery_metadata_receiver_t;
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, on_error, 4, 8);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, begin_preset, 8, 16);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, add_plugin_id, 12, 24);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, set_soundpack_id, 16, 32);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, set_flags, 20, 40);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, add_creator, 24, 48);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, set_description, 28, 56);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, set_timestamps, 32, 64);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, add_feature, 36, 72);
CLAP_CHECK_FIELD(clap_preset_discovery_metadata_receiver_t, add_extra_info, 40, 80);
CLAP_CHECK_SIZE(clap_preset_discovery_metadata_receiver_t, 44, 88);

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;     // may be null
    const char* file_extension;  // without the dot; null or empty matches every file
} clap_preset_discovery_filetype_t;
CLAP_CHECK_FIELD(clap_preset_discovery_filetype_t, description, 4, 8);
CLAP_CHECK_FIELD(clap_preset_discovery_filetype_t, file_extension, 8, 16);
CLAP_CHECK_SIZE(clap_preset_discovery_filetype_t, 12, 24);

typedef struct clap_preset_discovery_location {
    std::uint32_t flags;  // CLAP_PRESET_DISCOVERY_IS_*
    const char* name;
    std::uint32_t kind;    // CLAP_PRESET_DISCOVERY_LOCATION_*
    const char* location;  // a path for FILE; null for PLUGIN
} clap_preset_discovery_location_t;
CLAP_CHECK_FIELD(clap_preset_discovery_location_t, name, 4, 8);
CLAP_CHECK_FIELD(clap_preset_discovery_location_t, kind, 8, 16);
CLAP_CHECK_FIELD(clap_preset_discovery_location_t, location, 12, 24);
// On 64-bit targets both 32-bit fields are followed by four bytes of padding so that the pointers
// align, giving 32 bytes. With 4-byte pointers there is none, and the size is 16.
CLAP_CHECK_SIZE(clap_preset_discovery_location_t, 16, 32);

typedef struct clap_preset_discovery_soundpack {
    std::uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, id, 4, 8);
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, name, 8, 16);
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, description, 12, 24);
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, homepage_url, 16, 32);
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, vendor, 20, 40);
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, image_path, 24, 48);
// On 32-bit ARM image_path ends at 28, and the 64-bit timestamp moves on to 32. This is one of the
// places where the 8-byte alignment asserted at the top of the file matters.
CLAP_CHECK_FIELD(clap_preset_discovery_soundpack_t, release_timestamp, 32, 56);
CLAP_CHECK_SIZE(clap_preset_discovery_soundpack_t, 40, 64);

typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
} clap_preset_discovery_provider_descriptor_t;
CLAP_CHECK_FIELD(clap_preset_discovery_provider_descriptor_t, id, 12, 16);
CLAP_CHECK_FIELD(clap_preset_discovery_provider_descriptor_t, name, 16, 24);
CLAP_CHECK_FIELD(clap_preset_discovery_provider_descriptor_t, vendor, 20, 32);
CLAP_CHECK_SIZE(clap_preset_discovery_provider_descriptor_t, 24, 40);

typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    // Declares the provider's filetypes, locations and sound packs to the
    // indexer it was created with.
    bool (*init)(const struct clap_preset_discovery_provider* provider);
    void (*destroy)(const struct clap_preset_discovery_provider* provider);
    // Called once per location or file found. Results do not come back as a return value but
    // through the receiver's callbacks; the bool reports whether reading succeeded.
    bool (*get_metadata)(const struct clap_preset_discovery_provider* provider,
                         std::uint32_t location_kind, const char* location,
                         const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const struct clap_preset_discovery_provider* provider,
                                 const char* extension_id);
} clap_preset_discovery_provider_t;
CLAP_CHECK_FIELD(clap_preset_discovery_provider_t, provider_data, 4, 8);
CLAP_CHECK_FIELD(clap_preset_discovery_provider_t, init, 8, 16);
CLAP_CHECK_FIELD(clap_preset_discovery_provider_t, destroy, 12, 24);
CLAP_CHECK_FIELD(clap_preset_discovery_provider_t, get_metadata, 16, 32);
CLAP_CHECK_FIELD(clap_preset_discovery_provider_t, get_extension, 20, 40);
CLAP_CHECK_SIZE(clap_preset_discovery_provider_t, 24, 48);

typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Private to the indexer. Its callbacks reach it through the record they are given.
    void* indexer_data;
    // The declare calls are made from the provider's init. False means the item was not accepted.
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const struct clap_preset_discovery_indexer* indexer,
                                 const char* extension_id);
} clap_preset_discovery_indexer_t;
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, name, 12, 16);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, vendor, 16, 24);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, url, 20, 32);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, version, 24, 40);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, indexer_data, 28, 48);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, declare_filetype, 32, 56);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, declare_location, 36, 64);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, declare_soundpack, 40, 72);
CLAP_CHECK_FIELD(clap_preset_discovery_indexer_t, get_extension, 44, 80);
CLAP_CHECK_SIZE(clap_preset_discovery_indexer_t, 48, 88);

// Works like the plug-in factory: count, descriptor by index, creation by id. The provider is tied
// to its indexer at creation, which is why create takes one and init does not. Presets can be
// listed without a plug-in instance.
typedef struct clap_preset_discovery_factory {
    std::uint32_t (*count)(const struct clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const struct clap_preset_discovery_factory* factory, std::uint32_t index);
    const clap_preset_discovery_provider_t* (*create)(
        const struct clap_preset_discovery_factory* factory,
        const clap_preset_discovery_indexer_t* indexer, const char* provider_id);
} clap_preset_discovery_factory_t;
CLAP_CHECK_FIELD(clap_preset_discovery_factory_t, get_descriptor, 4, 8);
CLAP_CHECK_FIELD(clap_preset_discovery_factory_t, create, 8, 16);
CLAP_CHECK_SIZE(clap_preset_discovery_factory_t, 12, 24);

}  // extern "C"

#undef CLAP_CHECK_FIELD
#undef CLAP_CHECK_SIZE

// ---------------------------------------------------------------- constants

// The revision this declares; a host accepts any 1.x.
inline constexpr clap_version_t CLAP_VERSION = {1, 2, 6};
// Minor and revision play no part, so 1.0.0 and 1.2.6 both pass, while a 0.x version fails. Newer
// features have to be detected by asking for their extension and not by comparing versions.
constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

inline constexpr std::uint32_t CLAP_NAME_SIZE = 256;
inline constexpr std::uint32_t CLAP_PATH_SIZE = 1024;
// The records write 256 and 1024 as literals ahead of these constants. This check keeps the two in
// step, so code that bounds a copy by CLAP_NAME_SIZE cannot overrun the array.
static_assert(sizeof(clap_param_info_t::name) == CLAP_NAME_SIZE &&
                  sizeof(clap_param_info_t::module) == CLAP_PATH_SIZE &&
                  sizeof(clap_audio_port_info_t::name) == CLAP_NAME_SIZE,
              "string sizes");

// The largest 32-bit value is reserved, which leaves 0 as an ordinary id. Testing an id for zero
// is therefore no test for absence.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// The 1 is made 64 bits wide before the shift, as 2^31 does not fit a 32-bit int.
inline constexpr clap_beattime CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
inline constexpr clap_sectime CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;
inline constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

// Factories, as get_factory takes them.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// The suffix is part of the name and marks a revision of the record. Compare the whole string; a
// match on the prefix could hand out a record of another layout.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Asked for by hosts written against the draft; the same record.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
    "clap.preset-discovery-factory/draft-2";

// Extensions, as get_extension takes them.
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Compare these ids by content, for instance with strcmp. Host and plug-in are separate binaries
// with their own copies, so equal ids have different addresses.
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr char CLAP_EXT_STATE[] = "clap.state";
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
// The host implements this one and the plug-in asks for it. The params, state, latency, tail and
// preset-load ids are used in both directions, with a different record on each side.
inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
inline constexpr char CLAP_EXT_LOG[] = "clap.log";
inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// Some hosts ask by this draft name. Both names stand for the same record, so a lookup should
// answer them alike.
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// Descriptor features.
inline constexpr char CLAP_PLUGIN_FEATURE_INSTRUMENT[] = "instrument";
inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_DISTORTION[] = "distortion";
inline constexpr char CLAP_PLUGIN_FEATURE_DELAY[] = "delay";
inline constexpr char CLAP_PLUGIN_FEATURE_REVERB[] = "reverb";
inline constexpr char CLAP_PLUGIN_FEATURE_CHORUS[] = "chorus";
inline constexpr char CLAP_PLUGIN_FEATURE_FILTER[] = "filter";
inline constexpr char CLAP_PLUGIN_FEATURE_UTILITY[] = "utility";
inline constexpr char CLAP_PLUGIN_FEATURE_MONO[] = "mono";
inline constexpr char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";
// Not one of the standard feature names, which have no bit-crushing
// category; hosts take unknown features as free tags.
inline constexpr char PALEKILN_CLAP_FEATURE_LOFI[] = "lo-fi";

// clap_event_header::space_id of every event declared here.
inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// clap_event_header::flags
inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// clap_event_header::type
inline constexpr std::uint16_t CLAP_EVENT_NOTE_ON = 0;
// No record is declared here for the note, expression and MIDI types. Their numbers keep the
// sequence complete, and a receiver can skip such events by type.
inline constexpr std::uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_END = 3;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
// Brackets a user's hold on a control. Each begin needs its end, or the host may go on treating
// the parameter as being touched.
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr std::uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr std::uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr std::uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr std::uint16_t CLAP_EVENT_MIDI2 = 12;

// clap_event_transport::flags
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
// When this is clear, the position stands still while blocks may still be processed, so a
// tempo-synced effect cannot count on the song position to advance.
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_RECORDING = 1u << 5;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

// What process() answers.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
// Error is 0 and the successful answers start at 1, so a status left at zero reads as a failure.
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
// Leaves it to the host to run the effect on for the length given by the tail extension after its
// input goes quiet.
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
// Allows the host to stop calling until an event or new input arrives. request_process wakes it
// from the plug-in's side.
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// clap_audio_port_info::flags
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
// Without this flag the host supplies data32, so a plug-in that handles floats alone leaves it
// clear.
inline constexpr std::uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

// clap_param_info::flags
inline constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1u << 0;
// Flags combine by bitwise or: a stepped, automatable parameter is 1 | 32 = 33.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9;
// Announces that modulation events are understood. It is separate from automation, so a parameter
// may accept values without accepting modulation.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14;
inline constexpr clap_param_info_flags CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
// Bit 16 equals 65536 and no longer fits 16 bits, so keep these flags in the 32-bit type. An
// enumerated parameter is also stepped, so both flags are set.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1u << 16;

// clap_host_params::rescan
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1u << 0;
// The texts can change while the values stay put, for instance when a display unit switches. The
// value bit alone would leave old text on screen.
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_INFO = 1u << 2;
// For changes in the list of parameters itself, which are made while the plug-in is inactive.
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_ALL = 1u << 3;

// clap_host_params::clear
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_ALL = 1u << 0;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2;

// clap_host_log::log severity
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

// clap_preset_discovery_location::kind, and location_kind wherever it is passed
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
// A preset held inside the plug-in has no path, so location is null and load_key has to identify
// it. Test the kind before using location as a string.
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;

// clap_preset_discovery_location/soundpack::flags and set_flags()
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0;
// These bits can be combined and share one set of positions across locations, sound packs and
// single presets, so a flags word has the same meaning in all three.
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1u << 2;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1u << 3;
