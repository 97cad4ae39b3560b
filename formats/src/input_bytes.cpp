// An input read in one pass through its descriptor; EINTR is retried, short
// reads of pipes are filled up.
#include "input_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "tarnwick/point_file_error.h"

namespace tarnwick
{

// Used by both constructors for m_s_name, so every message of this class names standard input the
// same way.
std::string s_InputName(const std::string &s_path)
{
	return (s_path == "-") ? "<stdin>" : s_path;
}

CInputBytes::CInputBytes(const std::string &s_path) : m_s_name(s_InputName(s_path))
{
	if (s_path == "-")
		m_n_fd = STDIN_FILENO;
	else
	{
		do
			m_n_fd = open(s_path.c_str(), O_RDONLY | O_CLOEXEC);
		while (m_n_fd < 0 && errno == EINTR);
		if (m_n_fd < 0)
			throw PointFileError(m_s_name, 0, 0,
			                     std::string("cannot open: ") + std::strerror(errno));
		m_b_owned = true;
	}
	// A failing fstat isn't an error: the input then counts as not regular, its size stays 0 and
	// ReadAll grows its buffer by doubling. Standard input redirected from a file passes this test
	// too.
	struct stat t_stat;
	if (fstat(m_n_fd, &t_stat) == 0 && S_ISREG(t_stat.st_mode))
	{
		m_b_regular = true;
		m_n_regular_size = size_t(t_stat.st_size);
	}
}

// m_n_fd stays -1, which n_ReadRaw takes as the sign to serve m_s_memory. The view is shortened as
// bytes are delivered; the caller's bytes are not copied here.
CInputBytes::CInputBytes(const std::string &s_name, std::string_view s_bytes)
    : m_s_name(s_name), m_s_memory(s_bytes), m_b_regular(true), m_n_regular_size(s_bytes.size())
{
}

// zlib's stream over the raw bytes, and the compressed bytes read but not yet inflated.
struct CInputBytes::Inflater
{
	// Zeroed, so that zlib finds null allocator pointers and uses its own allocation, as
	// inflateInit2 expects.
	z_stream t_stream{};
	std::vector<unsigned char> buffer = std::vector<unsigned char>(size_t(1) << 16);
	bool b_member_end = false; // the last member is whole: more bytes start another
	uint64_t n_raw_offset = 0; // of the compressed bytes, for messages

	Inflater() { t_stream.avail_in = 0; }
	~Inflater() { inflateEnd(&t_stream); }
};

namespace
{

// Standard input's bytes given back by a reader that only looked at them.
std::string &r_s_StandardInputBack()
{
	// One string for the whole process, so the bytes outlive the reader that took them. The
	// destructor puts bytes at its front and n_ReadRaw takes them from there.
	static std::string s_back;
	return s_back;
}

} // namespace

CInputBytes::~CInputBytes()
{
	// At the front, because what this reader took came before what is still waiting. With "ABCDEF"
	// waiting and "ABCD" taken, "EF" is left, and the insertion makes "ABCDEF" again. The bytes
	// are raw, so a gzip input is given back compressed.
	if (m_b_give_back)
		r_s_StandardInputBack().insert(0, m_s_taken);
	if (m_b_owned)
		close(m_n_fd);
}

size_t CInputBytes::n_ReadSource(char *p_buffer, size_t n_size)
{
	if (!m_p_inflater)
		return n_ReadRaw(p_buffer, n_size);
	Inflater &r_z = *m_p_inflater;
	z_stream &r_stream = r_z.t_stream;
	r_stream.next_out = reinterpret_cast<unsigned char *>(p_buffer);
	r_stream.avail_out = unsigned(std::min<size_t>(n_size, 1u << 30));
	const size_t n_asked = r_stream.avail_out;
	while (r_stream.avail_out)
	{
		if (!r_stream.avail_in)
		{
			r_stream.next_in = r_z.buffer.data();
			r_stream.avail_in =
			    unsigned(n_ReadRaw(reinterpret_cast<char *>(r_z.buffer.data()), r_z.buffer.size()));
			r_z.n_raw_offset += r_stream.avail_in;
			// No more raw bytes: a proper end if the last member was whole, otherwise the data was
			// cut off inside a member.
			if (!r_stream.avail_in)
			{
				if (!r_z.b_member_end)
					throw PointFileError(m_s_name, 0, 0,
					                     "the gzip stream ends early (the file is cut short)");
				break;
			}
		}
		// Done after the refill, so that the decoder is reset for a further member once bytes of
		// it are there, not at the plain end of the input.
		if (r_z.b_member_end)
		{
			inflateReset(&r_stream);
			r_z.b_member_end = false;
		}
		const int n_status = inflate(&r_stream, Z_NO_FLUSH);
		// Z_BUF_ERROR means no progress was possible with these buffers and isn't fatal: the next
		// round refills the input. The offset in the message leaves out what zlib hasn't consumed:
		// 65536 bytes read with 100 left gives byte 65436.
		if (n_status == Z_STREAM_END)
			r_z.b_member_end = true;
		else if (n_status != Z_OK && n_status != Z_BUF_ERROR)
			throw PointFileError(
			    m_s_name, 0, 0,
			    std::string("byte ") + std::to_string(r_z.n_raw_offset - r_stream.avail_in) +
			        " of the gzip stream: " + (r_stream.msg ? r_stream.msg : "not inflated"));
	}
	return n_asked - r_stream.avail_out;
}

bool CInputBytes::b_InflateGzip()
{
	if (m_p_inflater || s_Peek(2) != "\x1f\x8b")
		return false;
	m_p_inflater = std::make_unique<Inflater>();
	// Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
	// wrapper.
	if (inflateInit2(&m_p_inflater->t_stream, 16 + MAX_WBITS) != Z_OK)
		throw PointFileError(m_s_name, 0, 0, "cannot start inflating the gzip stream");
	// The bytes peeked so far are compressed: inflated first.
	std::string s_raw = m_s_peeked.substr(m_n_peeked_used);
	// From here on m_s_peeked holds inflated bytes; compressed ones left in it would be delivered
	// as data.
	m_s_peeked.clear();
	m_n_peeked_used = 0;
	// A long peek can exceed the 64 KiB buffer. next_in is set after this, since resizing may move
	// the buffer.
	m_p_inflater->buffer.resize(std::max(m_p_inflater->buffer.size(), s_raw.size()));
	std::memcpy(m_p_inflater->buffer.data(), s_raw.data(), s_raw.size());
	m_p_inflater->t_stream.next_in = m_p_inflater->buffer.data();
	m_p_inflater->t_stream.avail_in = unsigned(s_raw.size());
	m_p_inflater->n_raw_offset = s_raw.size();
	// The file's size is that of the compressed bytes, so it must not be used to reserve memory or
	// to open the path directly.
	m_b_regular = false;
	m_n_regular_size = 0;
	return true;
}

size_t CInputBytes::n_ReadRaw(char *p_buffer, size_t n_size)
{
	if (m_n_fd < 0)
	{
		const size_t n_done = std::min(n_size, m_s_memory.size());
		std::memcpy(p_buffer, m_s_memory.data(), n_done);
		m_s_memory.remove_prefix(n_done);
		return n_done;
	}
	size_t n_done = 0;
	// Bytes given back by an earlier reader come before what the descriptor still holds.
	if (m_n_fd == STDIN_FILENO)
	{
		std::string &r_s_back = r_s_StandardInputBack();
		n_done = std::min(n_size, r_s_back.size());
		std::memcpy(p_buffer, r_s_back.data(), n_done);
		r_s_back.erase(0, n_done);
	}
	while (n_done < n_size)
	{
		// At most 1 GiB a call: some kernels refuse larger counts.
		const ssize_t n_read =
		    read(m_n_fd, p_buffer + n_done, std::min<size_t>(n_size - n_done, size_t(1) << 30));
		if (n_read < 0)
		{
			if (errno == EINTR)
				continue;
			throw PointFileError(m_s_name, 0, 0,
			                     std::string("cannot read: ") + std::strerror(errno));
		}
		if (n_read == 0)
			break;
		n_done += size_t(n_read);
	}
	// Includes the bytes that came from the given-back string, so several readers in turn can each
	// look at the same start.
	if (m_b_give_back)
		m_s_taken.append(p_buffer, n_done);
	return n_done;
}

std::string_view CInputBytes::s_Peek(size_t n_size)
{
	// Just the missing part is read: a peek of 2 and then of 8 reads 6 more. At the input's end
	// the view is shorter than asked. It points into m_s_peeked, so a longer peek, Unread or
	// b_InflateGzip invalidates it.
	if (m_s_peeked.size() < n_size)
	{
		const size_t n_have = m_s_peeked.size();
		m_s_peeked.resize(n_size);
		m_s_peeked.resize(n_have + n_ReadSource(&m_s_peeked[n_have], n_size - n_have));
	}
	return std::string_view(m_s_peeked).substr(0, n_size);
}

void CInputBytes::Unread(std::string_view s_bytes)
{
	// The returned bytes go ahead of the peeked ones not yet delivered. They must not be more than
	// n_Offset(), or the unsigned offset wraps.
	m_s_peeked = std::string(s_bytes) + m_s_peeked.substr(m_n_peeked_used);
	m_n_peeked_used = 0;
	m_n_offset -= s_bytes.size();
}

size_t CInputBytes::n_Read(void *p_buffer, size_t n_size)
{
	char *p_byte = static_cast<char *>(p_buffer);
	// Peeked bytes first, the rest from the source: with 8 peeked, a read of 20 takes 8 and then
	// 12.
	const size_t n_from_peek = std::min(n_size, m_s_peeked.size() - m_n_peeked_used);
	std::memcpy(p_byte, m_s_peeked.data() + m_n_peeked_used, n_from_peek);
	m_n_peeked_used += n_from_peek;
	const size_t n_done = n_from_peek + n_ReadSource(p_byte + n_from_peek, n_size - n_from_peek);
	m_n_offset += n_done;
	return n_done;
}

void CInputBytes::ReadAll(std::string &r_s_bytes)
{
	// A regular file arrives in one allocation; anything else grows by doubling.
	const size_t n_expected =
	    m_b_regular ? m_n_regular_size - std::min(m_n_regular_size, m_n_offset) : 0;
	// The extra byte makes the first read of a regular file come back short, which ends the loop:
	// for 100000 bytes, 100001 are asked for and 100000 arrive. What r_s_bytes held before is
	// kept, as n_used starts at its size.
	size_t n_capacity = std::max<size_t>(n_expected + 1, size_t(1) << 16);
	size_t n_used = r_s_bytes.size();
	for (;;)
	{
		r_s_bytes.resize(n_used + n_capacity);
		const size_t n_read = n_Read(&r_s_bytes[n_used], n_capacity);
		n_used += n_read;
		if (n_read < n_capacity)
			break;
		n_capacity = n_used; // double the whole
	}
	r_s_bytes.resize(n_used);
}

} // namespace tarnwick
