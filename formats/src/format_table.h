// The table of formats: for each format its names, extensions, first bytes,
// reader and writer, in one line. Every choice of a format and every dispatch
// to its reader or writer goes through it. Private to the library.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats.h"
#include "tarnwick/frame_source.h"

namespace tarnwick
{

struct FormatFacts
{
	PointFormat t_format;
	const char *p_s_name;       // as options take it
	const char *p_s_other_name; // taken as well; nullptr when none
	// The extensions that choose it, lower case; empty past the last.
	std::string_view p_s_extension[4];
	// Whether the input's first bytes (up to n_recognised_size of them) are of
	// this format; nullptr for a format only its extension or its name chooses.
	bool (*b_Recognises)(std::string_view s_first);
	// Parsed from the whole input at once, which is kept for it.
	bool b_whole;
	// Reads the input; s_whole holds all of it when b_whole or b_keep_source
	// asked for it (and p_bytes then reads those bytes), else it is empty.
	void (*Read)(std::unique_ptr<CInputBytes> p_bytes, std::string_view s_whole,
	             const ReadOptions &r_t_options, PointInput &r_input);
	void (*Write)(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
	              const std::string &s_note, std::vector<std::string> &r_warnings);
	// One frame of new points in the format; nullptr where there is no such writer.
	void (*WriteNew)(std::ostream &r_out, const NewPoints &r_points);
	// The formats read frame by frame: their frame source over the input's
	// bytes (s_path: the regular file they are of, or empty); nullptr for
	// those read whole, whose frames are handed out from memory.
	std::unique_ptr<CFrameSource> (*p_OpenFrames)(std::unique_ptr<CInputBytes> p_bytes,
	                                              const std::string &s_path);
};

// How many first bytes the recognisers are given at most.
constexpr size_t n_recognised_size = 4096;

const FormatFacts &r_FormatFacts(PointFormat t_format);
// The format an extension (lower case, without its dot) chooses.
std::optional<PointFormat> t_FormatOfExtension(std::string_view s_extension);
// The first format that recognises the bytes; text when none does.
PointFormat t_FormatOfBytes(std::string_view s_first);

} // namespace tarnwick
