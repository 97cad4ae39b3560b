// Each output writes through a stdio stream of its own (fopencookie) into its
// temporary or, for a direct output, into an unnamed spool, so that the reason
// of the first failed write is kept for the message.
#include "tools/output_set.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tools/signal_cleanup.h"

namespace
{

[[noreturn]] void Fail(const std::string &s_name, const char *p_s_what, int n_errno)
{
	throw std::runtime_error(s_name + ": " + p_s_what + ": " + std::strerror(n_errno));
}

[[noreturn]] void Fail(const std::string &s_name, const char *p_s_what)
{
	Fail(s_name, p_s_what, errno);
}

// The descriptor a name stands for, or -1: these names are the shell's
// descriptors, whatever file they happen to reach.
int n_DescriptorNamed(const std::string &s_path)
{
	if (s_path == "-" || s_path == "/dev/stdout")
		return STDOUT_FILENO;
	if (s_path == "/dev/stderr")
		return STDERR_FILENO;
	if (s_path == "/dev/stdin")
		return STDIN_FILENO;
	for (const char *p_s_prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"})
	{
		const size_t n_length = std::strlen(p_s_prefix);
		if (s_path.compare(0, n_length, p_s_prefix) != 0 || s_path.size() == n_length)
			continue;
		int n_fd = -1;
		const char *p_end = s_path.data() + s_path.size();
		const std::from_chars_result t_result =
		    std::from_chars(s_path.data() + n_length, p_end, n_fd);
		if (t_result.ec == std::errc() && t_result.ptr == p_end)
			return n_fd;
	}
	return -1;
}

std::string s_DisplayName(const std::string &s_path)
{
	return (s_path == "-") ? "standard output" : s_path;
}

std::string s_FolderOf(const std::string &s_path)
{
	const size_t n_slash = s_path.rfind('/');
	if (n_slash == std::string::npos)
		return ".";
	return n_slash ? s_path.substr(0, n_slash) : "/";
}

std::string s_BaseOf(const std::string &s_path)
{
	const size_t n_slash = s_path.rfind('/');
	return (n_slash == std::string::npos) ? s_path : s_path.substr(n_slash + 1);
}

// Where a symlink points, a relative target taken from the link's own folder.
std::string s_LinkTarget(const std::string &s_name, const std::string &s_link)
{
	std::string s_target(PATH_MAX, '\0');
	const ssize_t n_length = readlink(s_link.c_str(), s_target.data(), s_target.size());
	if (n_length < 0)
		Fail(s_name, "cannot write");
	s_target.resize(size_t(n_length));
	if (!s_target.empty() && s_target[0] == '/')
		return s_target;
	return s_FolderOf(s_link) + "/" + s_target;
}

enum class Kind
{
	Replace,   // a temporary renamed onto s_path
	Device,    // s_path opened and written at commit
	Descriptor // n_fd written at commit
};

struct Target
{
	Kind t_kind;
	std::string s_path;
	int n_fd = -1;
};

// Symlinks followed by hand, so that every step can be told apart: a
// descriptor's name, a new or regular file, a device or FIFO.
Target t_Resolve(const std::string &s_name)
{
	if (s_name.empty())
		throw std::runtime_error("an output file name is empty");
	std::string s_path = s_name;
	for (int n_hop = 0;; ++n_hop)
	{
		const int n_fd = n_DescriptorNamed(s_path);
		if (n_fd >= 0)
			return {Kind::Descriptor, s_path, n_fd};
		if (s_path.back() == '/')
			Fail(s_name, "cannot write", EISDIR);
		struct stat t_stat;
		if (lstat(s_path.c_str(), &t_stat) != 0)
		{
			if (errno == ENOENT)
				return {Kind::Replace, s_path}; // its folder is checked when the temporary is made
			Fail(s_name, "cannot write");
		}
		if (S_ISLNK(t_stat.st_mode))
		{
			if (n_hop == 40) // as the kernel's own limit
				Fail(s_name, "cannot write", ELOOP);
			s_path = s_LinkTarget(s_name, s_path);
			continue;
		}
		if (S_ISREG(t_stat.st_mode))
			return {Kind::Replace, s_path};
		if (S_ISDIR(t_stat.st_mode))
			Fail(s_name, "cannot write", EISDIR);
		return {Kind::Device, s_path};
	}
}

// The file a replaced output lands on, for telling two names of one file
// apart: the existing file's device and inode (hard links alike), or for a
// new name its folder, resolved, and the name.
struct FileKey
{
	dev_t n_device = 0;
	ino_t n_inode = 0;
	std::string s_new_name; // empty for an existing file

	bool operator==(const FileKey &r_other) const
	{
		return s_new_name.empty() ? r_other.s_new_name.empty() && n_device == r_other.n_device &&
		                                n_inode == r_other.n_inode
		                          : s_new_name == r_other.s_new_name;
	}
};

FileKey t_KeyOf(const Target &r_target)
{
	FileKey t_key;
	struct stat t_stat;
	if (lstat(r_target.s_path.c_str(), &t_stat) == 0)
	{
		t_key.n_device = t_stat.st_dev;
		t_key.n_inode = t_stat.st_ino;
		return t_key;
	}
	const std::string s_folder = s_FolderOf(r_target.s_path);
	char *p_s_real = realpath(s_folder.c_str(), nullptr);
	t_key.s_new_name = (p_s_real ? std::string(p_s_real) : s_folder) + "/" + s_BaseOf(r_target.s_path);
	std::free(p_s_real);
	return t_key;
}

// Whether the process holds the capability (as root usually does).
bool b_Capable(int n_capability)
{
	__user_cap_header_struct t_header = {_LINUX_CAPABILITY_VERSION_3, 0};
	__user_cap_data_struct p_data[2] = {};
	if (syscall(SYS_capget, &t_header, p_data) != 0)
		return false;
	return (p_data[n_capability / 32].effective >> (n_capability % 32)) & 1;
}

// The inode flags that make a file or folder refuse a rename (immutable,
// append-only); 0 when they cannot be read.
bool b_Frozen(const std::string &s_path, int n_flags)
{
	const int n_fd = open(s_path.c_str(), n_flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (n_fd < 0)
		return false;
	int n_inode_flags = 0;
	const bool b_read = ioctl(n_fd, FS_IOC_GETFLAGS, &n_inode_flags) == 0;
	close(n_fd);
	return b_read && (n_inode_flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
}

// Hidden beside the target, and short enough whatever the target's name.
std::string s_TemporaryPattern(const std::string &s_target)
{
	return s_FolderOf(s_target) + "/." + s_BaseOf(s_target).substr(0, 200) + ".tmp.";
}

// The pattern and twelve random letters and digits, as mkstemp's; empty when
// the system gives no random bytes.
std::string s_TemporaryName(const std::string &s_target)
{
	static const char p_s_letters[] =
	    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	unsigned char p_random[12];
	if (getrandom(p_random, sizeof(p_random), 0) != ssize_t(sizeof(p_random)))
		return ""; // errno says why
	std::string s_name = s_TemporaryPattern(s_target);
	for (const unsigned char n_byte : p_random)
		s_name += p_s_letters[n_byte % 62];
	return s_name;
}

// Unnamed temporaries need /proc to be linked into their folder at commit.
bool b_UnnamedTemporaries()
{
	static const bool b_proc = access("/proc/self/fd", X_OK) == 0;
	return b_proc;
}

// Writes all of n_size bytes, waiting for a descriptor that is not ready.
bool b_WriteAll(int n_fd, const char *p_data, size_t n_size)
{
	while (n_size)
	{
		const ssize_t n_written = write(n_fd, p_data, n_size);
		if (n_written < 0)
		{
			if (errno == EINTR)
				continue;
			if (errno == EAGAIN || errno == EWOULDBLOCK)
			{
				pollfd t_poll = {n_fd, POLLOUT, 0};
				poll(&t_poll, 1, -1);
				continue;
			}
			return false;
		}
		p_data += n_written;
		n_size -= size_t(n_written);
	}
	return true;
}

} // namespace

// $TMPDIR: the place the user gave for temporary files, which may be roomier than /tmp.
std::string s_SpoolFolder()
{
	const char *p_s_tmpdir = std::getenv("TMPDIR");
	return (p_s_tmpdir && *p_s_tmpdir) ? p_s_tmpdir : "/tmp";
}

int n_OpenSpool()
{
	const std::string s_folder = s_SpoolFolder();
	int n_fd = open(s_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (n_fd >= 0)
		return n_fd;
	std::string s_spool = s_folder + "/tarnwick-spool.XXXXXX";
	const CSignalsHeld t_held; // the name lives for two calls, never past a signal
	n_fd = mkostemp(s_spool.data(), O_CLOEXEC);
	if (n_fd >= 0)
		unlink(s_spool.c_str());
	return n_fd;
}

struct COutputSet::Output
{
	std::string s_name; // for messages
	Target t_target;
	FileKey t_key;      // one output a file
	int n_fd = -1;      // the temporary or the spool
	std::FILE *p_file = nullptr;
	int n_errno = 0;    // of the first failed write
	std::string s_temp; // the temporary's name, once it has one
	CRemovedOnSignal t_watch;
	// How the rename went, to put the target back when a later one fails.
	enum class Swap
	{
		None,      // not renamed yet
		Exchanged, // the old file now under s_temp, removed once all are done
		Created,   // no file stood there before
		Backed,    // the old file kept under s_backup
		Lost       // replaced without a way back (a file system that can do neither)
	} t_swap = Swap::None;
	std::string s_backup;
	CRemovedOnSignal t_backup_watch;

	~Output()
	{
		if (p_file)
			std::fclose(p_file); // its last bytes go into a file about to be removed
		if (n_fd >= 0)
			close(n_fd);
		if (!s_temp.empty())
			unlink(s_temp.c_str());
		if (!s_backup.empty())
			unlink(s_backup.c_str());
	}

	static ssize_t n_Write(void *p_cookie, const char *p_data, size_t n_size)
	{
		Output &r_output = *static_cast<Output *>(p_cookie);
		if (r_output.n_errno)
			return 0;
		if (!b_WriteAll(r_output.n_fd, p_data, n_size))
		{
			r_output.n_errno = errno;
			return 0; // stdio marks the stream as failed
		}
		return ssize_t(n_size);
	}

	void OpenStream()
	{
		cookie_io_functions_t t_functions = {nullptr, n_Write, nullptr, nullptr};
		p_file = fopencookie(this, "w", t_functions);
		if (!p_file)
			Fail(s_name, "cannot create");
		std::setvbuf(p_file, nullptr, _IOFBF, size_t(1) << 16);
	}

	// Everything written has reached the file, or the first failure is thrown.
	void Flush()
	{
		std::fflush(p_file);
		if (n_errno || std::ferror(p_file))
			Fail(s_name, "cannot write", n_errno ? n_errno : EIO);
		std::fclose(p_file);
		p_file = nullptr;
	}

	// What would make the rename fail, found before any target changes: a
	// folder the process may not write, another user's file in a sticky
	// folder, an immutable or append-only file or folder.
	void CheckReplaceable() const
	{
		const std::string &s_path = t_target.s_path;
		const std::string s_folder = s_FolderOf(s_path);
		struct stat t_folder;
		if (stat(s_folder.c_str(), &t_folder) != 0 || access(s_folder.c_str(), W_OK | X_OK) != 0)
			Fail(s_name, "cannot write");
		if (b_Frozen(s_folder, O_DIRECTORY))
			Fail(s_name, "cannot write: the folder is immutable or append-only", EPERM);
		struct stat t_old;
		if (lstat(s_path.c_str(), &t_old) != 0)
			return; // a new file: the folder is all it needs
		if (S_ISDIR(t_old.st_mode))
			Fail(s_name, "cannot write", EISDIR);
		if ((t_folder.st_mode & S_ISVTX) && t_old.st_uid != geteuid() &&
		    t_folder.st_uid != geteuid() && !b_Capable(CAP_FOWNER))
			Fail(s_name, "cannot write: another user's file in a sticky folder", EPERM);
		if (b_Frozen(s_path, O_NOFOLLOW))
			Fail(s_name, "cannot write: the file is immutable or append-only", EPERM);
	}

	// The temporary onto the target, keeping a way back: an exchange of the
	// two names where the file system can, else a hard link to the old file.
	void Rename()
	{
		const char *p_s_target = t_target.s_path.c_str();
		struct stat t_old;
		const bool b_old = lstat(p_s_target, &t_old) == 0;
		const unsigned n_flags = b_old ? RENAME_EXCHANGE : RENAME_NOREPLACE;
		if (renameat2(AT_FDCWD, s_temp.c_str(), AT_FDCWD, p_s_target, n_flags) == 0)
		{
			t_swap = b_old ? Swap::Exchanged : Swap::Created;
			if (!b_old)
			{
				t_watch.Forget();
				s_temp.clear();
			}
			return;
		}
		if (errno != EINVAL && errno != ENOSYS)
			Fail(s_name, "cannot write");
		if (b_old)
		{
			const CSignalsHeld t_held;
			const std::string s_name_free = s_TemporaryName(t_target.s_path);
			if (!s_name_free.empty() && link(p_s_target, s_name_free.c_str()) == 0)
			{
				s_backup = s_name_free;
				t_backup_watch.Watch(s_backup);
			}
		}
		if (std::rename(s_temp.c_str(), p_s_target) != 0)
			Fail(s_name, "cannot write");
		t_watch.Forget();
		s_temp.clear();
		t_swap = !b_old ? Swap::Created : s_backup.empty() ? Swap::Lost : Swap::Backed;
	}

	// The target as it was before Rename, as far as the system lets.
	void PutBack()
	{
		switch (t_swap)
		{
		case Swap::Exchanged:
			renameat2(AT_FDCWD, s_temp.c_str(), AT_FDCWD, t_target.s_path.c_str(), RENAME_EXCHANGE);
			break;
		case Swap::Created:
			unlink(t_target.s_path.c_str());
			break;
		case Swap::Backed:
			if (std::rename(s_backup.c_str(), t_target.s_path.c_str()) == 0)
			{
				t_backup_watch.Forget();
				s_backup.clear();
			}
			break;
		case Swap::None:
		case Swap::Lost:
			break;
		}
		t_swap = Swap::None;
	}
};

COutputSet::COutputSet()
{
	const mode_t n_mask = umask(0);
	umask(n_mask);
	m_n_new_file_mode = 0666 & ~n_mask;
}

COutputSet::~COutputSet() = default;

std::FILE *COutputSet::p_Add(const std::string &s_path)
{
	if (m_b_committed)
		throw std::logic_error("an output added after the commit");
	auto p_output = std::make_unique<Output>();
	Output &r = *p_output;
	r.s_name = s_DisplayName(s_path);
	r.t_target = t_Resolve(s_path);

	if (r.t_target.t_kind == Kind::Descriptor)
	{
		const int n_flags = fcntl(r.t_target.n_fd, F_GETFL);
		if (n_flags < 0 || (n_flags & O_ACCMODE) == O_RDONLY)
			Fail(r.s_name, "cannot write", EBADF);
	}
	if (r.t_target.t_kind != Kind::Replace)
	{
		r.n_fd = n_OpenSpool();
		if (r.n_fd < 0)
			Fail(r.s_name, "cannot create a temporary file");
		r.OpenStream();
		m_outputs.push_back(std::move(p_output));
		return r.p_file;
	}

	r.t_key = t_KeyOf(r.t_target);
	for (const std::unique_ptr<Output> &r_other : m_outputs)
	{
		if (r_other->t_target.t_kind == Kind::Replace && r_other->t_key == r.t_key)
			throw std::runtime_error(r.s_name + ": named for two outputs");
	}

	const std::string s_folder = s_FolderOf(r.t_target.s_path);
	const CSignalsHeld t_held; // no signal between creating the name and registering it
	if (b_UnnamedTemporaries())
	{
		r.n_fd = open(s_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
		// Not every file system can: fall back to a name.
		if (r.n_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
			Fail(r.s_name, "cannot create");
	}
	if (r.n_fd < 0)
	{
		std::string s_temp = s_TemporaryPattern(r.t_target.s_path) + "XXXXXX";
		r.n_fd = mkostemp(s_temp.data(), O_CLOEXEC);
		if (r.n_fd < 0)
			Fail(r.s_name, "cannot create");
		r.s_temp = s_temp;
		r.t_watch.Watch(r.s_temp);
	}
	r.OpenStream();
	m_outputs.push_back(std::move(p_output));
	return r.p_file;
}

std::FILE *COutputSet::p_AddInFolder(const std::string &s_folder, const std::string &s_name)
{
	return p_Add(s_folder + "/" + s_name);
}

void COutputSet::Commit()
{
	m_b_committed = true;
	// 1. Every temporary written, on disk, with its mode.
	for (const std::unique_ptr<Output> &r_output : m_outputs)
	{
		Output &r = *r_output;
		r.Flush();
		if (r.t_target.t_kind != Kind::Replace)
			continue;
		if (fsync(r.n_fd) != 0)
			Fail(r.s_name, "cannot write");
		struct stat t_old;
		if (lstat(r.t_target.s_path.c_str(), &t_old) == 0 && S_ISREG(t_old.st_mode))
		{
			// The owner first: a change of owner clears the set-id bits.
			if ((t_old.st_uid != geteuid() || t_old.st_gid != getegid()) &&
			    fchown(r.n_fd, t_old.st_uid, t_old.st_gid) != 0)
				(void)!fchown(r.n_fd, uid_t(-1), t_old.st_gid); // a group of ours, at least
			fchmod(r.n_fd, t_old.st_mode & 07777);
		}
		else
			fchmod(r.n_fd, m_n_new_file_mode);
		if (!r.s_temp.empty())
		{
			const int n_fd = r.n_fd;
			r.n_fd = -1;
			if (close(n_fd) != 0)
				Fail(r.s_name, "cannot write");
		}
	}

	// 2. Every target checked for what would refuse its rename.
	for (const std::unique_ptr<Output> &r_output : m_outputs)
		if (r_output->t_target.t_kind == Kind::Replace)
			r_output->CheckReplaceable();

	// 3. The direct outputs, in the order they were added.
	std::fflush(stdout);
	for (const std::unique_ptr<Output> &r_output : m_outputs)
	{
		Output &r = *r_output;
		if (r.t_target.t_kind == Kind::Replace)
			continue;
		int n_target = r.t_target.n_fd;
		if (r.t_target.t_kind == Kind::Device)
		{
			// O_NOFOLLOW: a symlink put there meanwhile is not ours to follow.
			n_target =
			    open(r.t_target.s_path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
			if (n_target < 0)
				Fail(r.s_name, "cannot write");
			struct stat t_stat;
			if (fstat(n_target, &t_stat) != 0 || S_ISREG(t_stat.st_mode) || S_ISDIR(t_stat.st_mode))
			{
				close(n_target);
				throw std::runtime_error(r.s_name + ": replaced while the command ran");
			}
		}
		char p_buffer[1 << 16];
		bool b_written = true;
		for (off_t n_offset = 0; b_written;)
		{
			const ssize_t n_read = pread(r.n_fd, p_buffer, sizeof(p_buffer), n_offset);
			if (n_read < 0 && errno == EINTR)
				continue;
			if (n_read <= 0)
			{
				b_written = n_read == 0;
				break;
			}
			b_written = b_WriteAll(n_target, p_buffer, size_t(n_read));
			n_offset += n_read;
		}
		const int n_errno = errno;
		if (r.t_target.t_kind == Kind::Device && close(n_target) != 0 && b_written)
			Fail(r.s_name, "cannot write");
		if (!b_written)
			Fail(r.s_name, "cannot write", n_errno);
	}

	// 4. The unnamed temporaries named beside their targets, so late that even
	// kill -9 hardly ever finds a name to leave behind.
	for (const std::unique_ptr<Output> &r_output : m_outputs)
	{
		Output &r = *r_output;
		if (r.t_target.t_kind != Kind::Replace || !r.s_temp.empty())
			continue;
		const std::string s_self = "/proc/self/fd/" + std::to_string(r.n_fd);
		const CSignalsHeld t_held;
		for (int n_try = 0; r.s_temp.empty(); ++n_try)
		{
			// linkat refuses a name taken: another one then.
			const std::string s_temp = s_TemporaryName(r.t_target.s_path);
			if (s_temp.empty())
				Fail(r.s_name, "cannot create");
			if (linkat(AT_FDCWD, s_self.c_str(), AT_FDCWD, s_temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
			{
				r.s_temp = s_temp;
				r.t_watch.Watch(r.s_temp);
			}
			else if (errno != EEXIST || n_try == 100)
				Fail(r.s_name, "cannot create");
		}
		const int n_fd = r.n_fd;
		r.n_fd = -1;
		if (close(n_fd) != 0)
			Fail(r.s_name, "cannot write");
	}

	// 5. The renames, the first moment a target changes; one that fails puts
	// back those done before it.
	for (size_t n_index = 0; n_index < m_outputs.size(); ++n_index)
	{
		Output &r = *m_outputs[n_index];
		if (r.t_target.t_kind != Kind::Replace)
			continue;
		try
		{
			r.Rename();
		}
		catch (const std::runtime_error &)
		{
			for (size_t n_back = n_index; n_back-- > 0;)
				m_outputs[n_back]->PutBack();
			throw;
		}
	}
	// The old files, where they stayed under a name of ours, go last.
	for (const std::unique_ptr<Output> &r_output : m_outputs)
	{
		Output &r = *r_output;
		for (std::string *p_s_name : {&r.s_temp, &r.s_backup})
			if (!p_s_name->empty())
				unlink(p_s_name->c_str());
		r.t_watch.Forget();
		r.t_backup_watch.Forget();
		r.s_temp.clear();
		r.s_backup.clear();
	}
}

std::string s_SharedFileError(const std::vector<FileUse> &r_inputs,
                              const std::vector<FileUse> &r_outputs)
{
	// The outputs that replace a file, with the file they replace.
	std::vector<std::pair<const FileUse *, FileKey>> replaced;
	for (const FileUse &r_output : r_outputs)
	{
		if (r_output.s_path.empty())
			continue;
		try
		{
			const Target t_target = t_Resolve(r_output.s_path);
			if (t_target.t_kind == Kind::Replace)
				replaced.emplace_back(&r_output, t_KeyOf(t_target));
		}
		catch (const std::runtime_error &) // the output set will say what is wrong with it
		{
		}
	}
	const auto s_Both = [](const FileUse &r_first, const FileUse &r_second)
	{
		const std::string s_names = (r_first.s_path == r_second.s_path)
		                                ? r_first.s_path
		                                : r_first.s_path + " and " + r_second.s_path;
		return r_first.s_role + " and " + r_second.s_role + " name the same file (" + s_names + ")";
	};
	for (const FileUse &r_input : r_inputs)
	{
		struct stat t_stat;
		if (r_input.s_path.empty() || r_input.s_path == "-" ||
		    stat(r_input.s_path.c_str(), &t_stat) != 0 || !S_ISREG(t_stat.st_mode))
			continue;
		for (const auto &[p_output, t_key] : replaced)
			if (t_key.s_new_name.empty() && t_key.n_device == t_stat.st_dev &&
			    t_key.n_inode == t_stat.st_ino)
				return s_Both(*p_output, r_input);
	}
	for (size_t n_first = 0; n_first < replaced.size(); ++n_first)
		for (size_t n_second = n_first + 1; n_second < replaced.size(); ++n_second)
			if (replaced[n_first].second == replaced[n_second].second)
				return s_Both(*replaced[n_first].first, *replaced[n_second].first);
	return "";
}

bool b_NamesStandardOutput(const std::string &s_path)
{
	try
	{
		const Target t_target = t_Resolve(s_path);
		return t_target.t_kind == Kind::Descriptor && t_target.n_fd == STDOUT_FILENO;
	}
	catch (const std::runtime_error &) // p_Add will say what is wrong with it
	{
		return false;
	}
}

int n_CloseStandardOutput(int n_status, const std::string &s_prefix)
{
	std::cout.flush();
	errno = 0;
	const bool b_written = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
	const int n_errno = errno;
	const bool b_closed = std::fclose(stdout) == 0;
	if (b_written && b_closed)
		return n_status;
	// A write that failed before is flagged on the stream, its reason long gone.
	const int n_reason = !b_written ? n_errno : errno;
	std::fprintf(stderr, "%sstandard output: cannot write%s%s\n", s_prefix.c_str(),
	             n_reason ? ": " : "", n_reason ? std::strerror(n_reason) : "");
	return 1;
}
