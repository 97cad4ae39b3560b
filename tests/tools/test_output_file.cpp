// Output files are replaced whole or not at all, and leave nothing behind.
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tools/output_file.h"

namespace
{

// Each test gets a folder of its own, named after the test and holding one file with known text,
// so names() shows exactly what the code under test left there.
class OutputFile : public testing::Test
{
protected:
	void SetUp() override
	{
		m_s_folder = testing::TempDir() + "output_file_" +
		             testing::UnitTest::GetInstance()->current_test_info()->name();
		mkdir(m_s_folder.c_str(), 0755);
		m_s_path = m_s_folder + "/out.txt";
		std::ofstream(m_s_path) << "the user's file\n";
	}
	void TearDown() override
	{
		// rmdir removes only an empty folder, so the files go first.
		for (const std::string &s_name : names())
			std::remove((m_s_folder + "/" + s_name).c_str());
		rmdir(m_s_folder.c_str());
	}

	std::vector<std::string> names() const
	{
		std::vector<std::string> names;
		DIR *p_dir = opendir(m_s_folder.c_str());
		while (const dirent *p_entry = readdir(p_dir))
		{
			// readdir also lists the folder itself and its parent as . and .., which are no files
			// of the test.
			if (p_entry->d_name[0] != '.')
				names.push_back(p_entry->d_name);
		}
		closedir(p_dir);
		return names;
	}

	std::string s_Contents() const
	{
		std::ostringstream t_text;
		// The path is opened afresh on each call, so the text is that of whatever file bears the
		// name now.
		t_text << std::ifstream(m_s_path).rdbuf();
		return t_text.str();
	}

	std::string m_s_folder, m_s_path;
};

TEST_F(OutputFile, CommitReplacesTheTarget)
{
	{
		// The inner block ends the object's life before the folder is inspected, so its destructor
		// has had its say as well.
		COutputFile t_file(m_s_path);
		std::fputs("new\n", t_file.p_File());
		EXPECT_EQ(s_Contents(), "the user's file\n"); // unchanged until the commit
		t_file.Commit();
	}
	EXPECT_EQ(s_Contents(), "new\n");
	EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
	struct stat t_stat;
	ASSERT_EQ(stat(m_s_path.c_str(), &t_stat), 0);
	// Either read bit is enough, group or others, as the umask decides which of them a new file
	// gets.
	EXPECT_NE(t_stat.st_mode & 0044, 0u); // readable as a plain create makes it, not 0600
}

TEST_F(OutputFile, NoCommitLeavesTheTargetAndNoTemporary)
{
	{
		COutputFile t_file(m_s_path);
		// Without Commit the destructor has to discard the half-written text.
		std::fputs("half a fi", t_file.p_File());
	} // an error between creation and commit
	EXPECT_EQ(s_Contents(), "the user's file\n");
	EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

TEST_F(OutputFile, AMissingFolderIsAnErrorNamingTheFile)
{
	const std::string s_path = m_s_folder + "/missing/out.txt";
	try
	{
		COutputFile t_file(s_path);
		// Reached only if the constructor did not throw; an exception of another type would escape
		// the catch and fail the test too.
		ADD_FAILURE() << "no error";
	}
	catch (const std::runtime_error &r_error)
	{
		EXPECT_EQ(std::string(r_error.what()),
		          s_path + ": cannot create: No such file or directory");
	}
}

} // namespace
