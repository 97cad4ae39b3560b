// The fits of a run's frames kept on disk rather than in memory, in an
// unnamed temporary file, so that a trajectory of any length holds a chunk
// of them at a time: written once, in frame order, then read back front to
// back as often as a report needs (the table twice, for its widths).
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "tarnwick/batch.h"

// A frame's results: its fit (of the original coordinates) and, with
// --rmsd-select, its RMSD over those atoms.
struct FrameRow
{
	tarnwick::FrameFit t_fit;
	double f_other_rmsd = 0;
};
// Spooled as their bytes: Eigen's fixed-size types hold their coefficients inline.
static_assert(std::is_standard_layout_v<FrameRow>, "a row is its numbers");

class CFitSpool
{
public:
	CFitSpool() = default;
	~CFitSpool();
	CFitSpool(const CFitSpool &) = delete; // owns the file
	CFitSpool &operator=(const CFitSpool &) = delete;
	CFitSpool(CFitSpool &&r_other) noexcept;
	CFitSpool &operator=(CFitSpool &&r_other) noexcept;

	size_t n_Num() const { return m_n_num; }

	// Adds rows after the last; the file is made at the first, in $TMPDIR
	// (else /tmp). Throws std::runtime_error naming that folder when it
	// cannot be made or written (a full disk).
	void Append(const FrameRow *p_row, size_t n_row_num);

	// Reading starts again at the first row.
	void Rewind();
	// The next rows, up to n_max of them; 0 after the last.
	size_t n_Read(FrameRow *p_row, size_t n_max);

private:
	[[noreturn]] void Fail(const char *p_s_what) const;

	std::FILE *m_p_file = nullptr;
	size_t m_n_num = 0;
	bool m_b_writing = true;
};
