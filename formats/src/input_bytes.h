// The bytes of one input, front to back: a file, or standard input for "-".
// Read with plain read(2), never seeked, so that pipes, FIFOs, /dev/stdin and
// process substitution read as files do; knows nothing of formats.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tarnwick
{

// The name an input has in messages: the path, or "<stdin>" for "-".
std::string s_InputName(const std::string &s_path);

class CInputBytes
{
public:
	// Opens the path ("-": standard input, left open at the end); throws
	// PointFileError "NAME: cannot open: REASON" when that fails.
	explicit CInputBytes(const std::string &s_path);
	// Bytes held by the caller, which outlive this, read as if from a file of that name.
	CInputBytes(const std::string &s_name, std::string_view s_bytes);
	~CInputBytes();

	CInputBytes(const CInputBytes &) = delete; // sole owner of the descriptor
	CInputBytes &operator=(const CInputBytes &) = delete;

	const std::string &s_Name() const { return m_s_name; }
	// The size of a regular file, from which memory may be reserved; 0 for
	// anything else (a pipe's or a device's size says nothing).
	size_t n_RegularSize() const { return m_n_regular_size; }
	bool b_Regular() const { return m_b_regular; }
	size_t n_Offset() const { return m_n_offset; } // bytes delivered so far

	// The first bytes, up to n_size of them, without consuming them: n_Read
	// gives them again. Only before the first n_Read.
	std::string_view s_Peek(size_t n_size);
	// Gives bytes just read back to the input: the next n_Read starts with them.
	void Unread(std::string_view s_bytes);
	// Up to n_size bytes, fewer only at the end; throws "NAME: cannot read: REASON".
	size_t n_Read(void *p_buffer, size_t n_size);
	// Appends the rest of the input to r_s_bytes.
	void ReadAll(std::string &r_s_bytes);
	// Standard input's bytes that this reads from the descriptor are given
	// back at its end, to the next reader of standard input: what one reads
	// to learn the format, another reads again.
	void GiveBackStandardInput() { m_b_give_back = m_n_fd == STDIN_FILENO; }
	// When the input starts with gzip's magic (before the first n_Read):
	// decompresses the rest as it is read (members one after another, as
	// gzip and zcat take them), which then has no size; true when it did.
	bool b_InflateGzip();

private:
	struct Inflater;

	size_t n_ReadSource(char *p_buffer, size_t n_size);
	size_t n_ReadRaw(char *p_buffer, size_t n_size);

	std::string m_s_name;
	std::string_view m_s_memory; // the rest of caller's bytes, when there is no descriptor
	std::string m_s_peeked;      // given by s_Peek, not yet by n_Read
	size_t m_n_peeked_used = 0;
	int m_n_fd = -1;
	bool m_b_owned = false; // standard input stays open
	bool m_b_regular = false;
	size_t m_n_regular_size = 0;
	size_t m_n_offset = 0;
	std::unique_ptr<Inflater> m_p_inflater; // gzip input, once b_InflateGzip found it
	bool m_b_give_back = false;
	std::string m_s_taken; // of standard input, with m_b_give_back
};

} // namespace tarnwick
