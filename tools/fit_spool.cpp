// The spool's bytes are the rows' own: written and read back by the same
// process, never a file format.
#include "tools/fit_spool.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

#include "tools/output_set.h"

// Rows pass through one stdio stream, opened by the first append, in two phases: writing, then
// reading, which the first rewind or read starts and which bars further appends. The object owns
// the stream; file errors are thrown with errno's text.
CFitSpool::~CFitSpool()
{
	if (m_p_file)
		std::fclose(m_p_file);
}

// The source is left as if newly built: no file, no rows, writing.
CFitSpool::CFitSpool(CFitSpool &&r_other) noexcept
    : m_p_file(std::exchange(r_other.m_p_file, nullptr)),
      m_n_num(std::exchange(r_other.m_n_num, 0)),
      m_b_writing(std::exchange(r_other.m_b_writing, true))
{
}

CFitSpool &CFitSpool::operator=(CFitSpool &&r_other) noexcept
{
	// The old file goes to r_other and is closed with it.
	std::swap(m_p_file, r_other.m_p_file);
	std::swap(m_n_num, r_other.m_n_num);
	std::swap(m_b_writing, r_other.m_b_writing);
	return *this;
}

void CFitSpool::Fail(const char *p_s_what) const
{
	throw std::runtime_error(s_SpoolFolder() + ": " + p_s_what +
	                         " a temporary file for the frames' fits: " + std::strerror(errno));
}

void CFitSpool::Append(const FrameRow *p_row, size_t n_row_num)
{
	if (!m_p_file)
	{
		const int n_fd = n_OpenSpool();
		if (n_fd < 0)
			Fail("cannot make");
		m_p_file = fdopen(n_fd, "w+b");
		if (!m_p_file)
		{
			// close() may change errno, which Fail() reports.
			const int n_errno = errno;
			close(n_fd);
			errno = n_errno;
			Fail("cannot make");
		}
	}
	if (!m_b_writing)
		throw std::logic_error("rows appended to a spool being read");
	if (std::fwrite(p_row, sizeof(FrameRow), n_row_num, m_p_file) != n_row_num)
		Fail("cannot write");
	m_n_num += n_row_num;
}

void CFitSpool::Rewind()
{
	m_b_writing = false;
	// The seek also clears end-of-file, so another pass can read.
	if (m_p_file && (std::fflush(m_p_file) != 0 || std::fseek(m_p_file, 0, SEEK_SET) != 0))
		Fail("cannot read back");
}

size_t CFitSpool::n_Read(FrameRow *p_row, size_t n_max)
{
	if (m_b_writing)
		Rewind();
	if (!m_p_file)
		return 0;
	const size_t n_read = std::fread(p_row, sizeof(FrameRow), n_max, m_p_file);
	// Ten rows with n_max 4 come as 4, 4, 2, then 0; only ferror tells a failure from the end.
	if (n_read < n_max && std::ferror(m_p_file))
		Fail("cannot read back");
	return n_read;
}
