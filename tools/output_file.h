// An output file that is written whole or not at all: the text goes to a
// temporary file beside the target, which replaces the target only on Commit.
#pragma once

#include <cstdio>
#include <string>

class COutputFile
{
public:
	// Creates the temporary file; throws std::runtime_error naming s_path when that fails.
	explicit COutputFile(const std::string &s_path);
	// Without a Commit the temporary file is removed and the target left as it was.
	~COutputFile();

	COutputFile(const COutputFile &) = delete; // sole owner of the temporary file
	COutputFile &operator=(const COutputFile &) = delete;

	std::FILE *p_File() const { return m_p_file; }

	// Flushes, syncs and renames onto the target; throws std::runtime_error on failure.
	void Commit();

private:
	std::string m_s_path, m_s_temp_path;
	std::FILE *m_p_file = nullptr; // owned until Commit
};
