// A window onto a binary input read in blocks: the bytes from here on are
// asked for, looked at in place and then passed over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "input_bytes.h"

namespace tarnwick
{

class CByteCursor
{
public:
	explicit CByteCursor(CInputBytes &r_bytes)
	    : m_r_bytes(r_bytes), m_n_base(r_bytes.n_Offset()), m_buffer(n_block_size)
	{
	}

	// Makes the next n_size bytes lie in memory from p_Here(); false when the
	// input ends first (n_Available() then says how many there are).
	bool b_Need(size_t n_size)
	{
		if (m_n_end - m_n_begin >= n_size)
			return true;
		Refill(n_size);
		return m_n_end - m_n_begin >= n_size;
	}
	const char *p_Here() const { return m_buffer.data() + m_n_begin; }
	size_t n_Available() const { return m_n_end - m_n_begin; }
	// Passes over bytes that b_Need made available.
	void Skip(size_t n_size) { m_n_begin += n_size; }
	// Passes over n_size bytes, read as they come; false when the input ends first.
	bool b_SkipStream(uint64_t n_size)
	{
		while (n_size)
		{
			if (m_n_begin == m_n_end && !b_Need(1))
				return false;
			const size_t n_step = size_t(std::min<uint64_t>(n_size, m_n_end - m_n_begin));
			m_n_begin += n_step;
			n_size -= n_step;
		}
		return true;
	}
	// The offset of p_Here() in the input.
	uint64_t n_Offset() const { return m_n_base + m_n_begin; }
	const std::string &s_Name() const { return m_r_bytes.s_Name(); }

private:
	static constexpr size_t n_block_size = size_t(1) << 20;

	void Refill(size_t n_size)
	{
		const size_t n_rest = m_n_end - m_n_begin;
		std::memmove(m_buffer.data(), m_buffer.data() + m_n_begin, n_rest);
		m_n_base += m_n_begin;
		m_n_begin = 0;
		m_n_end = n_rest;
		// The buffer grows with the bytes that arrive, never ahead of them to
		// a size a lying header asks for.
		while (m_n_end < n_size)
		{
			if (m_buffer.size() == m_n_end)
				m_buffer.resize(std::min(n_size, 2 * m_buffer.size()));
			const size_t n_read =
			    m_r_bytes.n_Read(m_buffer.data() + m_n_end, m_buffer.size() - m_n_end);
			m_n_end += n_read;
			if (n_read == 0)
				break;
		}
	}

	CInputBytes &m_r_bytes;
	uint64_t m_n_base; // the input's offset of m_buffer[0]
	std::vector<char> m_buffer;
	size_t m_n_begin = 0, m_n_end = 0;
};

} // namespace tarnwick
