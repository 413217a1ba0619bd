// recording_cut.h - a video recording whose writing failed part-way (a
// full disk), cut back to what plays.
//
// The write that failed may have left part of a fragment (MP4) or of a
// cluster (MKV) at the end of the file, which a player decodes with
// errors. The file is cut back to the end of its last whole fragment or
// cluster. The MKV's muxer writes the duration and the segment's size only
// when it finishes the file, which a full disk keeps it from: both are
// written into the places it reserved for them (the info's CRC-32 made
// anew), so that players show the length.
//
// The file's top level is walked by its box and element headers (a few
// bytes read at each), so a file of any size costs only its headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// The bytes of a fragmented MP4 that play: up to the end of its last whole
// fragment (a moof and the whole mdat after it); 0 when no fragment is
// whole, nullopt when the file does not start as one (no ftyp and moov).
std::optional<uint64_t> mp4_whole_length(int fd);

// The bytes of a Matroska file that play: up to the end of its last whole
// cluster; 0 when none is whole, nullopt when the file does not start as
// one (an EBML header and a segment).
std::optional<uint64_t> mkv_whole_length(int fd);

// Writes the duration (seconds) and the segment's size (up to the file's
// end) into a Matroska file cut by mkv_whole_length, where the muxer
// reserved room for them, and makes the info's CRC-32 match. False when
// the file has no such room (nothing is changed then).
bool mkv_set_duration(int fd, double seconds);

} // namespace host
