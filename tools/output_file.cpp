// Temporary file, then rename: a reader of the target sees the old file or the new one.
#include "tools/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

[[noreturn]] void Fail(const std::string &s_path, const char *p_s_what)
{
	throw std::runtime_error(s_path + ": " + p_s_what + ": " + std::strerror(errno));
}

} // namespace

COutputFile::COutputFile(const std::string &s_path)
    : m_s_path(s_path), m_s_temp_path(s_path + ".tmp.XXXXXX")
{
	// The same folder as the target, so that the rename never crosses file systems.
	const int n_fd = mkstemp(m_s_temp_path.data());
	if (n_fd < 0)
		Fail(s_path, "cannot create");
	m_p_file = fdopen(n_fd, "w");
	if (!m_p_file)
	{
		close(n_fd);
		unlink(m_s_temp_path.c_str());
		Fail(s_path, "cannot create");
	}
}

COutputFile::~COutputFile()
{
	if (!m_p_file)
		return;
	std::fclose(m_p_file);
	unlink(m_s_temp_path.c_str());
}

void COutputFile::Commit()
{
	std::FILE *p_file = m_p_file;
	m_p_file = nullptr; // from here on the destructor leaves the file to us
	const bool b_written =
	    std::fflush(p_file) == 0 && !std::ferror(p_file) && fsync(fileno(p_file)) == 0;
	const int n_write_errno = errno;
	// mkstemp creates the file 0600; give it the permissions a plain create would.
	const mode_t n_mask = umask(0);
	umask(n_mask);
	fchmod(fileno(p_file), 0666 & ~n_mask);
	if (std::fclose(p_file) != 0 || !b_written)
	{
		errno = b_written ? errno : n_write_errno;
		unlink(m_s_temp_path.c_str());
		Fail(m_s_path, "cannot write");
	}
	if (std::rename(m_s_temp_path.c_str(), m_s_path.c_str()) != 0)
	{
		const int n_errno = errno;
		unlink(m_s_temp_path.c_str());
		errno = n_errno;
		Fail(m_s_path, "cannot write");
	}
}
