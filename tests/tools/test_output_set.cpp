// The outputs of a run: replaced whole or not at all, links written through,
// devices and descriptors written directly, nothing left behind.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tools/output_set.h"

namespace
{

class OutputSet : public testing::Test
{
protected:
	void SetUp() override
	{
		m_s_folder = testing::TempDir() + "output_set_" +
		             testing::UnitTest::GetInstance()->current_test_info()->name();
		mkdir(m_s_folder.c_str(), 0755);
		m_s_path = s_Path("out.txt");
		Write(m_s_path, "the user's file\n");
	}
	void TearDown() override
	{
		for (const std::string &s_name : names())
			unlink(s_Path(s_name).c_str());
		rmdir(m_s_folder.c_str());
	}

	std::string s_Path(const std::string &s_name) const { return m_s_folder + "/" + s_name; }

	static void Write(const std::string &s_path, const std::string &s_text)
	{
		std::ofstream(s_path) << s_text;
	}

	// Every name in the folder, hidden ones too: a temporary left behind shows.
	std::vector<std::string> names() const
	{
		std::vector<std::string> names;
		DIR *p_dir = opendir(m_s_folder.c_str());
		while (const dirent *p_entry = readdir(p_dir))
		{
			const std::string s_name = p_entry->d_name;
			if (s_name != "." && s_name != "..")
				names.push_back(s_name);
		}
		closedir(p_dir);
		std::sort(names.begin(), names.end());
		return names;
	}

	static std::string s_Contents(const std::string &s_path)
	{
		std::ostringstream t_text;
		t_text << std::ifstream(s_path).rdbuf();
		return t_text.str();
	}

	static mode_t n_Mode(const std::string &s_path, bool b_follow = true)
	{
		struct stat t_stat;
		EXPECT_EQ((b_follow ? stat : lstat)(s_path.c_str(), &t_stat), 0) << s_path;
		return t_stat.st_mode;
	}

	// The null (minor 3) or the full (minor 7) device: as root a node of its own in
	// the folder, so that a fault that replaced it would not replace the system's.
	std::string s_Device(const std::string &s_name, unsigned n_minor) const
	{
		if (geteuid() != 0)
			return "/dev/" + s_name;
		const std::string s_path = s_Path(s_name);
		EXPECT_EQ(mknod(s_path.c_str(), S_IFCHR | 0666, makedev(1, n_minor)), 0) << s_path;
		return s_path;
	}

	static std::string s_Error(const std::function<void()> &r_work)
	{
		try
		{
			r_work();
		}
		catch (const std::runtime_error &r_error)
		{
			return r_error.what();
		}
		return "no error";
	}

	std::string m_s_folder, m_s_path;
};

TEST_F(OutputSet, CommitReplacesEveryTargetAndLeavesNoTemporary)
{
	const std::string s_new = s_Path("new.txt");
	{
		COutputSet t_outputs;
		std::fputs("new\n", t_outputs.p_Add(m_s_path));
		std::fputs("fresh\n", t_outputs.p_Add(s_new));
		EXPECT_EQ(s_Contents(m_s_path), "the user's file\n"); // unchanged until the commit
		t_outputs.Commit();
	}
	EXPECT_EQ(s_Contents(m_s_path), "new\n");
	EXPECT_EQ(s_Contents(s_new), "fresh\n");
	EXPECT_EQ(names(), (std::vector<std::string>{"new.txt", "out.txt"}));
	const mode_t n_mask = umask(0);
	umask(n_mask);
	EXPECT_EQ(n_Mode(s_new) & 07777, 0666 & ~n_mask); // as a plain create makes it, not 0600
}

TEST_F(OutputSet, AReplacedFileKeepsItsMode)
{
	for (const mode_t n_mode : {0600, 0640, 0755})
	{
		chmod(m_s_path.c_str(), n_mode);
		COutputSet t_outputs;
		std::fputs("new\n", t_outputs.p_Add(m_s_path));
		t_outputs.Commit();
		EXPECT_EQ(n_Mode(m_s_path) & 07777, n_mode);
	}
}

TEST_F(OutputSet, WithoutACommitNothingChanges)
{
	{
		COutputSet t_outputs;
		std::fputs("half a fi", t_outputs.p_Add(m_s_path));
		t_outputs.p_Add(s_Path("new.txt"));
	} // an error between creation and commit
	EXPECT_EQ(s_Contents(m_s_path), "the user's file\n");
	EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

// A failure of a later output, here a full device, leaves the earlier ones as they were.
TEST_F(OutputSet, AFailedOutputLeavesTheOthersUntouched)
{
	const std::string s_full = s_Device("full", 7);
	COutputSet t_outputs;
	std::fputs("new\n", t_outputs.p_Add(m_s_path));
	std::fputs("no room\n", t_outputs.p_Add(s_full));
	EXPECT_EQ(s_Error([&] { t_outputs.Commit(); }),
	          s_full + ": cannot write: No space left on device");
	EXPECT_EQ(s_Contents(m_s_path), "the user's file\n");
	EXPECT_TRUE(S_ISCHR(n_Mode(s_full, false)));
}

TEST_F(OutputSet, BadNamesAreErrorsNamingTheOutput)
{
	COutputSet t_outputs;
	const std::string s_missing = s_Path("missing/out.txt");
	EXPECT_EQ(s_Error([&] { t_outputs.p_Add(s_missing); }),
	          s_missing + ": cannot create: No such file or directory");
	EXPECT_EQ(s_Error([&] { t_outputs.p_Add(m_s_folder); }),
	          m_s_folder + ": cannot write: Is a directory");
	EXPECT_EQ(s_Error([&] { t_outputs.p_Add(m_s_path + "/x"); }),
	          m_s_path + "/x: cannot write: Not a directory");
	t_outputs.p_Add(m_s_path);
	EXPECT_EQ(s_Error([&] { t_outputs.p_Add(m_s_folder + "/./out.txt"); }),
	          m_s_folder + "/./out.txt: named for two outputs");
}

// Through a chain of two links, one of them relative: the final target is
// replaced in its own folder and both links stay links.
TEST_F(OutputSet, ASymlinkIsWrittenThrough)
{
	mkdir(s_Path("sub").c_str(), 0755);
	const std::string s_target = s_Path("sub/target.txt");
	Write(s_target, "old\n");
	chmod(s_target.c_str(), 0600);
	ASSERT_EQ(symlink("sub/target.txt", s_Path("first").c_str()), 0);
	ASSERT_EQ(symlink(s_Path("first").c_str(), s_Path("second").c_str()), 0);
	ASSERT_EQ(symlink("nowhere.txt", s_Path("dangling").c_str()), 0);
	{
		COutputSet t_outputs;
		std::fputs("new\n", t_outputs.p_Add(s_Path("second")));
		std::fputs("made\n", t_outputs.p_Add(s_Path("dangling")));
		t_outputs.Commit();
	}
	EXPECT_TRUE(S_ISLNK(n_Mode(s_Path("first"), false)));
	EXPECT_TRUE(S_ISLNK(n_Mode(s_Path("second"), false)));
	EXPECT_EQ(s_Contents(s_target), "new\n");
	EXPECT_EQ(n_Mode(s_target) & 07777, 0600u);
	EXPECT_TRUE(S_ISLNK(n_Mode(s_Path("dangling"), false)));
	EXPECT_EQ(s_Contents(s_Path("nowhere.txt")), "made\n");
	unlink(s_target.c_str());
	rmdir(s_Path("sub").c_str());
}

// A name a command picks in a folder is written through a link like any other.
TEST_F(OutputSet, InAFolderALinkIsWrittenThrough)
{
	ASSERT_EQ(symlink("out.txt", s_Path("plot.png").c_str()), 0);
	COutputSet t_outputs;
	std::fputs("picture\n", t_outputs.p_AddInFolder(m_s_folder, "plot.png"));
	t_outputs.Commit();
	EXPECT_TRUE(S_ISLNK(n_Mode(s_Path("plot.png"), false)));
	EXPECT_EQ(s_Contents(m_s_path), "picture\n");
}

// Two names of one file: the same path spelt otherwise, a symlink, a hard link.
TEST_F(OutputSet, OneFileTakesOneOutput)
{
	ASSERT_EQ(symlink("out.txt", s_Path("link.txt").c_str()), 0);
	ASSERT_EQ(link(m_s_path.c_str(), s_Path("hard.txt").c_str()), 0);
	for (const std::string &s_other :
	     {m_s_folder + "/./out.txt", s_Path("link.txt"), s_Path("hard.txt")})
	{
		COutputSet t_outputs;
		t_outputs.p_Add(m_s_path);
		EXPECT_EQ(s_Error([&] { t_outputs.p_Add(s_other); }), s_other + ": named for two outputs");
	}
}

TEST_F(OutputSet, SharedFilesAreNamedWithBothUses)
{
	const std::string s_input = s_Path("in.txt"), s_hard = s_Path("hard.txt");
	Write(s_input, "1 2 3\n");
	ASSERT_EQ(link(s_input.c_str(), s_hard.c_str()), 0);
	ASSERT_EQ(symlink("in.txt", s_Path("link.txt").c_str()), 0);
	struct Case
	{
		std::vector<FileUse> outputs;
		std::string s_error;
	};
	const Case p_case[] = {
	    {{{"--apply", s_input}}, "--apply and A name the same file (" + s_input + ")"},
	    {{{"--matrix", s_Path("link.txt")}},
	     "--matrix and A name the same file (" + s_Path("link.txt") + " and " + s_input + ")"},
	    {{{"--residuals", s_hard}},
	     "--residuals and A name the same file (" + s_hard + " and " + s_input + ")"},
	    {{{"--matrix", m_s_path}, {"--apply", m_s_folder + "/./out.txt"}},
	     "--matrix and --apply name the same file (" + m_s_path + " and " + m_s_folder +
	         "/./out.txt)"},
	    {{{"--matrix", s_Path("new.txt")}, {"--apply", s_Path("new.txt")}},
	     "--matrix and --apply name the same file (" + s_Path("new.txt") + ")"},
	    // Apart: other files, standard output, devices, options not given.
	    {{{"--matrix", m_s_path}, {"--apply", s_Path("new.txt")}, {"--json", "-"}}, ""},
	    {{{"--matrix", "/dev/null"}, {"--apply", "/dev/null"}, {"--residuals", ""}}, ""},
	};
	for (const Case &r_case : p_case)
		EXPECT_EQ(s_SharedFileError({{"A", s_input}, {"B", "-"}, {"--weights", ""}}, r_case.outputs),
		          r_case.s_error);
}

// Names of 254 bytes, two short of the limit, leave the temporaries' names room.
TEST_F(OutputSet, LongNamesWork)
{
	const std::string s_long = s_Path(std::string(250, 'n') + ".txt");
	Write(s_long, "old\n");
	{
		COutputSet t_outputs;
		std::fputs("new\n", t_outputs.p_Add(s_long));
		std::fputs("fresh\n", t_outputs.p_Add(s_Path(std::string(254, 'm'))));
		t_outputs.Commit();
	}
	EXPECT_EQ(s_Contents(s_long), "new\n");
	EXPECT_EQ(names().size(), 3u); // no temporary left
}

// A direct output spools where TMPDIR says.
TEST_F(OutputSet, DirectOutputsSpoolInTheTemporaryFolder)
{
	const char *p_s_old = std::getenv("TMPDIR");
	const std::string s_old = p_s_old ? p_s_old : "";
	setenv("TMPDIR", s_Path("missing").c_str(), 1);
	COutputSet t_outputs;
	EXPECT_EQ(s_Error([&] { t_outputs.p_Add("/dev/null"); }),
	          "/dev/null: cannot create a temporary file: No such file or directory");
	setenv("TMPDIR", m_s_folder.c_str(), 1);
	std::fputs("gone\n", t_outputs.p_Add("/dev/null"));
	t_outputs.Commit();
	p_s_old ? setenv("TMPDIR", s_old.c_str(), 1) : unsetenv("TMPDIR");
	EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

// A target the rename would refuse, here an immutable file (root, on a file
// system with inode flags): found before the first rename, nothing changes.
TEST_F(OutputSet, AnImmutableTargetChangesNoFile)
{
	const std::string s_frozen = s_Path("frozen.txt");
	Write(s_frozen, "frozen\n");
	const int n_fd = open(s_frozen.c_str(), O_RDONLY);
	int n_flags = 0;
	const bool b_flags = ioctl(n_fd, FS_IOC_GETFLAGS, &n_flags) == 0;
	n_flags |= FS_IMMUTABLE_FL;
	const bool b_frozen = b_flags && ioctl(n_fd, FS_IOC_SETFLAGS, &n_flags) == 0;
	if (!b_frozen)
	{
		close(n_fd);
		GTEST_SKIP() << "cannot make a file immutable here (root on ext4, xfs or btrfs can)";
	}
	{
		COutputSet t_outputs;
		std::fputs("new\n", t_outputs.p_Add(m_s_path));
		std::fputs("new\n", t_outputs.p_Add(s_frozen));
		EXPECT_EQ(s_Error([&] { t_outputs.Commit(); }),
		          s_frozen + ": cannot write: the file is immutable or append-only: "
		                     "Operation not permitted");
	}
	n_flags &= ~FS_IMMUTABLE_FL;
	ioctl(n_fd, FS_IOC_SETFLAGS, &n_flags);
	close(n_fd);
	EXPECT_EQ(s_Contents(m_s_path), "the user's file\n");
	EXPECT_EQ(names(), (std::vector<std::string>{"frozen.txt", "out.txt"}));
}

// The descriptor names reach the descriptor itself, here a pipe's, without a
// file of their own; a device stays a device.
TEST_F(OutputSet, DescriptorsAndDevicesAreWrittenDirectly)
{
	const std::string s_null = s_Device("null", 3);
	int p_pipe[2];
	ASSERT_EQ(pipe(p_pipe), 0);
	{
		COutputSet t_outputs;
		std::fputs("one ", t_outputs.p_Add("/dev/fd/" + std::to_string(p_pipe[1])));
		std::fputs("two\n", t_outputs.p_Add("/proc/self/fd/" + std::to_string(p_pipe[1])));
		std::fputs("gone\n", t_outputs.p_Add(s_null));
		t_outputs.Commit();
	}
	close(p_pipe[1]);
	char p_text[16] = {};
	EXPECT_EQ(read(p_pipe[0], p_text, sizeof(p_text)), 8);
	EXPECT_STREQ(p_text, "one two\n");
	close(p_pipe[0]);
	EXPECT_TRUE(S_ISCHR(n_Mode(s_null, false)));

	const int n_read_only = open(m_s_path.c_str(), O_RDONLY);
	COutputSet t_outputs;
	EXPECT_EQ(s_Error([&] { t_outputs.p_Add("/dev/fd/" + std::to_string(n_read_only)); }),
	          "/dev/fd/" + std::to_string(n_read_only) + ": cannot write: Bad file descriptor");
	close(n_read_only);
}

TEST_F(OutputSet, StandardOutputHasManyNames)
{
	ASSERT_EQ(symlink("/dev/stdout", s_Path("out").c_str()), 0);
	for (const std::string &s_name :
	     {std::string("-"), std::string("/dev/stdout"), std::string("/dev/fd/1"),
	      std::string("/proc/self/fd/1"), s_Path("out")})
		EXPECT_TRUE(b_NamesStandardOutput(s_name)) << s_name;
	for (const char *p_s_name : {"", "--", "stdout", "/dev/stderr", "/dev/fd/10", "/dev/fd/1x"})
		EXPECT_FALSE(b_NamesStandardOutput(p_s_name)) << p_s_name;
}

} // namespace
