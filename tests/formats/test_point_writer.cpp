// The writers under an exact motion (a quarter turn about z and a shift by
// eighths): the moved file in full where its bytes are known, else read back.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_fixtures.h"
#include "tarnwick/point_writer.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

using V = Vector3<double>;

std::string s_ErrorOf(const std::function<void()> &write)
{
	try
	{
		write();
	}
	catch (const PointFileError &r_error)
	{
		return r_error.what();
	}
	return "no error";
}

// (x, y, z) goes to (1 - y, x - 2, z + 0.5), exactly.
Motion t_QuarterTurn()
{
	Motion t_motion;
	t_motion.t_rotation << 0, -1, 0, 1, 0, 0, 0, 0, 1;
	t_motion.v_translation = Eigen::Vector3d(1, -2, 0.5);
	t_motion.f_scale = 1;
	return t_motion;
}

V v_Moved(const V &v)
{
	return V(1 - v.y, v.x - 2, v.z + 0.5);
}

std::string s_Written(const char *p_s_name, const std::string &s_bytes,
                      ReadOptions t_options = ReadOptions())
{
	t_options.b_keep_source = true;
	const PointInput t_input = t_ReadBytes(p_s_name, s_bytes, t_options);
	std::ostringstream t_out;
	WriteMoved(t_out, t_input, t_QuarterTurn(), "moved onto A");
	return t_out.str();
}

struct ExactCase
{
	const char *p_s_label;
	const char *p_s_name;
	std::string s_input;
	const char *p_s_columns;
	std::string s_expected;
};

void PrintTo(const ExactCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class ExactOutput : public testing::TestWithParam<ExactCase>
{
};

TEST_P(ExactOutput, IsTheInputMoved)
{
	const ExactCase &r_case = GetParam();
	ReadOptions t_options;
	t_options.s_columns = r_case.p_s_columns;
	EXPECT_EQ(s_Written(r_case.p_s_name, r_case.s_input, t_options), r_case.s_expected);
}

std::vector<V> t_Moved(const std::vector<V> &points)
{
	std::vector<V> moved;
	for (const V &v : points)
		moved.push_back(v_Moved(v));
	return moved;
}

// The PLY fixture with the writer's comment after its format line.
std::string s_PlyNoted(const char *p_s_format, const std::vector<V> &points)
{
	std::string s_bytes = s_Ply(p_s_format, points);
	return s_bytes.insert(s_bytes.find('\n', 4) + 1, "comment moved onto A\n");
}

std::vector<FixtureAtom> t_MovedAtoms(std::vector<FixtureAtom> atoms)
{
	for (FixtureAtom &r_atom : atoms)
	{
		const V v = v_Moved(V(r_atom.x, r_atom.y, r_atom.z));
		r_atom.x = v.x;
		r_atom.y = v.y;
		r_atom.z = v.z;
	}
	return atoms;
}

// U11 U22 U33 U12 U13 U23 after the first atom; the quarter turn swaps U11
// and U22 and turns U12 to -U12, U13 to -U23 and U23 to U13.
std::string s_WithAnisou(std::string s_pdb, const char *p_s_tensor)
{
	const size_t n_after_atom = s_pdb.find('\n', s_pdb.find("ATOM")) + 1;
	return s_pdb.insert(n_after_atom,
	                    std::string("ANISOU    1  N   ALA A   1  ") + p_s_tensor + "       N\n");
}

const std::vector<V> p_mesh = {V(0.5, -1.25, 3), V(1, 2, 3.5), V(-0.0, 0.125, 1e3)};

INSTANTIATE_TEST_SUITE_P(
    Formats, ExactOutput,
    testing::Values(
        // Each column keeps its decimals, or its digits in exponent form; other
        // columns, comments, the header and CRLF stay.
        ExactCase{"text_table", "b.csv",
                  "# made by hand\r\nid,x,y,z\r\n7,1.5,2.25,-3.125\r\n8,0.125,-1.00,1.5e1\r\n",
                  "x,y,z",
                  "# moved onto A\r\n# made by hand\r\nid,x,y,z\r\n"
                  "7,-1.250e+00,-5.000e-01,-2.625e+00\r\n8,2.000e+00,-1.875e+00,1.550e+01\r\n"},
        // A table with a header and no comments gets no note its readers would take for data.
        ExactCase{"csv_header", "b.csv", "id,x,y,z\n7,1.5,2.25,-3.125\n", "x,y,z",
                  "id,x,y,z\n7,-1.250,-0.500,-2.625\n"},
        ExactCase{"text", "b.txt", "\xef\xbb\xbf 1 2 3\n\n-4 5 6\n", "",
                  "\xef\xbb\xbf# moved onto A\n -1 -1 4\n\n-4 -6 6\n"},
        ExactCase{
            "xyz", "b.xyz",
            "2\nwater\nO 0.000 0.000 0.125\nH 0.750 -0.500 0.000 extra\n2\n\nC 0 0 0\nC 0 0 0\n",
            "",
            "2\nwater\nO 1.000 -2.000 0.625\nH 1.500 -1.250 0.500 extra\n2\n\nC 1.000 "
            "-2.000 0.500\nC 1.000 -2.000 0.500\n"},
        ExactCase{"ply_little", "b.ply", s_Ply("binary_little_endian", p_mesh), "",
                  s_PlyNoted("binary_little_endian", t_Moved(p_mesh))},
        ExactCase{"ply_big", "b.ply", s_Ply("binary_big_endian", p_mesh), "",
                  s_PlyNoted("binary_big_endian", t_Moved(p_mesh))},
        ExactCase{"npy_f4_big", "b.npy",
                  s_Npy(">f4", false, "(1, 2, 3)", s_Floats({0.5, 1, 2, -3, 4, 5}, true)), "",
                  s_Npy(">f4", false, "(1, 2, 3)", s_Floats({0, -1.5, 2.5, -3, -5, 5.5}, true))},
        ExactCase{"npy_f8", "b.npy", s_Npy("<f8", false, "(1, 3)", s_Doubles({0.5, 1, 2})), "",
                  s_Npy("<f8", false, "(1, 3)", s_Doubles({0, -1.5, 2.5}))},
        ExactCase{"pdb", "b.pdb",
                  s_WithAnisou(s_Pdb(t_Protein(), 1), "    100    200    300     10     20     30"),
                  "",
                  s_WithAnisou(s_Pdb(t_MovedAtoms(t_Protein()), 1),
                               "    200    100    300    -10    -30     20")}),
    [](const testing::TestParamInfo<ExactCase> &r_info) { return r_info.param.p_s_label; });

// Decimal commas are written back as they were read, the separators and
// quoted fields as they stand.
TEST(PointWriter, DecimalCommasStay)
{
	ReadOptions t_options;
	t_options.b_decimal_comma = true;
	EXPECT_EQ(s_Written("b.txt", "1,5 2,25 -3,125\n0,125 -1,00 15\n", t_options),
	          "# moved onto A\n-1,250 -0,500 -2,625\n2,000 -1,875 15,500\n");
	t_options.s_columns = "x,y,z";
	t_options.t_style = PointFileStyle::Semicolons;
	EXPECT_EQ(s_Written("b.csv", "Punkt;x;y;z\n\"P;1\" ; 1,5;2,25;-3,125e0\n", t_options),
	          "Punkt;x;y;z\n\"P;1\" ; -1,250e+00;-5,000e-01;-2,625e+00\n");
}

// ASCII PLY and mmCIF: the points read back moved, every other value as it was.
TEST(PointWriter, AsciiPlyAndMmcifReadBackMoved)
{
	const std::string s_ply = s_Written("b.ply", s_Ply("ascii", p_mesh));
	const PointInput t_ply = t_ReadBytes("b.ply", s_ply, {});
	ASSERT_EQ(t_ply.points.size(), p_mesh.size());
	for (size_t i = 0; i < p_mesh.size(); ++i)
	{
		for (int k = 0; k < 3; ++k)
			EXPECT_EQ(t_ply.points[i][k], v_Moved(p_mesh[i])[k]);
	}
	EXPECT_NE(s_ply.find("comment moved onto A\n"), std::string::npos);
	EXPECT_NE(s_ply.find(" 2 "), std::string::npos); // the red of vertex 2
	EXPECT_EQ(s_ply.substr(s_ply.size() - 8), "3 0 1 2\n");

	const std::string s_cif = s_Written("b.cif", s_Cif(t_Protein(), 2));
	const PointInput t_cif = t_ReadBytes("b.cif", s_cif, {});
	const std::vector<V> expected = t_Moved(t_Positions(t_Protein(), 2));
	ASSERT_EQ(t_cif.points.size(), expected.size());
	EXPECT_EQ(t_cif.n_frame_num, 2u);
	for (size_t i = 0; i < expected.size(); ++i)
	{
		for (int k = 0; k < 3; ++k)
			EXPECT_EQ(t_cif.points[i][k], expected[i][k]) << "atom " << i;
	}
	EXPECT_NE(s_cif.find("_entry.id 1TST"), std::string::npos);
}

TEST(PointWriter, RefusesWhatDoesNotFit)
{
	std::vector<FixtureAtom> atoms = t_Protein();
	atoms[2].z = 9999.75; // fits columns 47-54; z + 0.5 does not
	try
	{
		s_Written("b.pdb", s_Pdb(atoms, 1));
		ADD_FAILURE() << "no error";
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_STREQ(r_error.what(), "b.pdb:5:47: ATOM record: the moved z does not fit columns "
		                             "47-54");
	}
	// Twice the largest float is no float.
	ReadOptions t_keep;
	t_keep.b_keep_source = true;
	Motion t_double = t_QuarterTurn();
	t_double.f_scale = 2;
	std::ostringstream t_out;
	const PointInput t_huge = t_ReadBytes(
	    "b.npy", s_Npy("<f4", false, "(1, 3)", s_Floats({0, -3.4028234663852886e38f, 0})), t_keep);
	EXPECT_THROW(WriteMoved(t_out, t_huge, t_double, ""), PointFileError);
	EXPECT_THROW(WriteMoved(std::cout, t_ReadBytes("b.txt", "1 2 3\n", {}), t_QuarterTurn(), ""),
	             std::logic_error);
}

// A number of hundreds of digits is written with all of them, its exponent
// last: never cut where a fixed buffer ends.
TEST(PointWriter, LongNumbersKeepTheirExponent)
{
	const std::string s_x = "1." + std::string(450, '1') + "e5";
	const std::string s_written = s_Written("b.txt", s_x + " 2 3\n");
	const PointInput t_back = t_ReadBytes("b.txt", s_written, {});
	ASSERT_EQ(t_back.points.size(), 1u);
	EXPECT_EQ(t_back.points[0].x, -1);
	EXPECT_EQ(t_back.points[0].y, std::strtod(s_x.c_str(), nullptr) - 2);
	EXPECT_EQ(t_back.points[0].z, 3.5);
}

// Integer coordinates take the nearest whole number, not the one toward
// zero: (3, 4, 5) and (-7, 0, 1) shifted by (0.7, -0.6, 0.4) are (4, 3, 5)
// and (-6, -1, 1); truncated they would be (3, 3, 5) and (-6, 0, 1).
TEST(PointWriter, IntegerPlyCoordinatesAreRounded)
{
	const Motion t_shift{Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.7, -0.6, 0.4), 1};
	auto s_Moved = [&](const std::string &s_bytes)
	{
		ReadOptions t_keep;
		t_keep.b_keep_source = true;
		std::ostringstream t_out;
		WriteMoved(t_out, t_ReadBytes("i.ply", s_bytes, t_keep), t_shift, "n");
		return t_out.str();
	};
	const std::string s_header = "element vertex 2\nproperty int x\nproperty uchar red\n"
	                             "property int y\nproperty short z\nend_header\n";
	EXPECT_EQ(s_Moved("ply\nformat ascii 1.0\n" + s_header + "3 9 4 5\n-7 9 0 1\n"),
	          "ply\nformat ascii 1.0\ncomment n\n" + s_header + "4 9 3 5\n-6 9 -1 1\n");
	auto s_Binary = [&](std::vector<int> values)
	{
		std::string s_bytes = "ply\nformat binary_little_endian 1.0\n" + s_header;
		for (size_t i = 0; i < values.size(); i += 3)
		{
			AppendPacked(s_bytes, int32_t(values[i]), false);
			s_bytes += char(9);
			AppendPacked(s_bytes, int32_t(values[i + 1]), false);
			AppendPacked(s_bytes, int16_t(values[i + 2]), false);
		}
		return s_bytes;
	};
	EXPECT_EQ(s_Moved(s_Binary({3, 4, 5, -7, 0, 1})),
	          s_Binary({4, 3, 5, -6, -1, 1}).insert(36, "comment n\n"));
	// A moved value its type cannot hold is an error, in either encoding.
	const std::string s_uchar = "element vertex 1\nproperty uchar x\nproperty uchar y\n"
	                            "property uchar z\nend_header\n";
	EXPECT_EQ(s_ErrorOf([&] { s_Moved("ply\nformat ascii 1.0\n" + s_uchar + "255 0 0\n"); }),
	          "i.ply:8:1: vertex 0: the moved x does not fit its type (uchar)");
	EXPECT_EQ(s_ErrorOf([&] { s_Moved("ply\nformat ascii 1.0\n" + s_uchar + "0 0 0\n"); }),
	          "i.ply:8:3: vertex 0: the moved y does not fit its type (uchar)");
	// Binary alike: 255 moved by 0.7 is 256, one past uchar, not a wrapped 0.
	const std::string s_binary_error = s_ErrorOf(
	    [&] {
		    s_Moved("ply\nformat binary_little_endian 1.0\n" + s_uchar +
		            std::string("\xff\0\0", 3));
	    });
	EXPECT_NE(s_binary_error.find("vertex 0: the moved x does not fit its type (uchar)"),
	          std::string::npos)
	    << s_binary_error;
}

// A note naming files with line breaks in their names stays one comment line:
// a carriage return alone ends a line for some readers.
TEST(PointWriter, ANoteIsOneCommentLine)
{
	ReadOptions t_keep;
	t_keep.b_keep_source = true;
	std::ostringstream t_out;
	WriteMoved(t_out, t_ReadBytes("b.txt", "1 2 3\n", t_keep), t_QuarterTurn(), "from a\rb\nc");
	const std::string s_out = t_out.str();
	EXPECT_EQ(s_out.substr(0, s_out.find('\n') + 1), "# from a b c\n");
	EXPECT_EQ(std::count(s_out.begin(), s_out.end(), '\n'), 2);
	EXPECT_EQ(s_out.find('\r'), std::string::npos);
}

// A stream that takes the first bytes and then fails, as a full disk does.
class CFullAfter : public std::streambuf
{
public:
	explicit CFullAfter(size_t n_room) : m_n_room(n_room) {}

protected:
	std::streamsize xsputn(const char *, std::streamsize n_size) override
	{
		const std::streamsize n_taken = std::min(n_size, std::streamsize(m_n_room));
		m_n_room -= size_t(n_taken);
		return n_taken;
	}
	int_type overflow(int_type c) override
	{
		if (m_n_room == 0)
			return traits_type::eof();
		--m_n_room;
		return traits_type::not_eof(c);
	}

private:
	size_t m_n_room;
};

TEST(PointWriter, AFailedStreamIsAnErrorInEveryFormat)
{
	ReadOptions t_keep;
	t_keep.b_keep_source = true;
	const std::pair<const char *, std::string> p_input[] = {
	    {"b.txt", "1 2 3\n4 5 6\n"},
	    {"b.xyz", "1\n\nC 0 0 0\n"},
	    {"b.ply", s_Ply("ascii", p_mesh)},
	    {"b.ply", s_Ply("binary_little_endian", p_mesh)},
	    {"b.npy", s_Npy("<f8", false, "(1, 3)", s_Doubles({0.5, 1, 2}))},
	    {"b.pdb", s_Pdb(t_Protein(), 1)},
	    {"b.cif", s_Cif(t_Protein(), 1)}};
	for (const auto &[p_s_name, s_bytes] : p_input)
	{
		const PointInput t_input = t_ReadBytes(p_s_name, s_bytes, t_keep);
		CFullAfter t_full(8);
		std::ostream t_out(&t_full);
		EXPECT_THROW(WriteMoved(t_out, t_input, t_QuarterTurn(), "note"), std::runtime_error)
		    << p_s_name;
	}
}

// Frame f moved by motion f of three exact ones (the quarter turn, a half
// turn about x with a shift, none), read back frame by frame; a structure's
// models that the selection left out stay as they were.
struct FramesCase
{
	const char *p_s_label;
	const char *p_s_name;
	std::string s_input;
	const char *p_s_select;
	std::vector<size_t> moved_models; // the frame of each model read back, or none
};

void PrintTo(const FramesCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class FramesOutput : public testing::TestWithParam<FramesCase>
{
};

std::vector<Motion> t_FrameMotions()
{
	Motion t_none{Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 1};
	Motion t_half{Eigen::Vector3d(1, -1, -1).asDiagonal(), Eigen::Vector3d(0.25, 0, -1), 1};
	return {t_QuarterTurn(), t_half, t_none};
}

TEST_P(FramesOutput, MovesEachFrameByItsMotion)
{
	const FramesCase &r_case = GetParam();
	ReadOptions t_options;
	t_options.b_keep_source = true;
	t_options.s_select = r_case.p_s_select;
	const PointInput t_input = t_ReadBytes(r_case.p_s_name, r_case.s_input, t_options);
	const PointInput t_all = t_ReadBytes(r_case.p_s_name, r_case.s_input, {});
	const std::vector<Motion> motions = t_FrameMotions();
	ASSERT_LE(t_input.n_frame_num, motions.size());
	std::ostringstream t_out;
	WriteMovedFrames(t_out, t_input, motions.data(), "");
	const PointInput t_moved = t_ReadBytes(r_case.p_s_name, t_out.str(), {});
	ASSERT_EQ(t_moved.n_frame_num, t_all.n_frame_num);
	ASSERT_EQ(t_moved.n_point_num, t_all.n_point_num);
	for (size_t f = 0; f < t_all.n_frame_num; ++f)
	{
		const size_t n_frame = r_case.moved_models.empty() ? f : r_case.moved_models[f];
		for (size_t i = 0; i < t_all.n_point_num; ++i)
		{
			const Vector3<double> &v = t_all.p_Frame(f)[i];
			const Eigen::Vector3d v_expected =
			    n_frame < motions.size() ? motions[n_frame].v_Apply(Eigen::Vector3d(v.x, v.y, v.z))
			                             : Eigen::Vector3d(v.x, v.y, v.z);
			for (int k = 0; k < 3; ++k)
				EXPECT_EQ(t_moved.p_Frame(f)[i][k], v_expected[k])
				    << "frame " << f << ", point " << i;
		}
	}
}

std::string s_XyzFrames(const std::vector<V> &points, int n_frame_num)
{
	std::string s_text;
	for (int f = 0; f < n_frame_num; ++f)
	{
		s_text += std::to_string(points.size()) + "\nframe " + std::to_string(f) + "\n";
		for (const V &v : points)
			s_text += "C " + std::to_string(v.x + f) + " " + std::to_string(v.y) + " " +
			          std::to_string(v.z - 0.5 * f) + "\n";
	}
	return s_text;
}

constexpr size_t n_unmoved = 99;

INSTANTIATE_TEST_SUITE_P(
    Formats, FramesOutput,
    testing::Values(
        FramesCase{"pdb", "t.pdb", s_Pdb(t_Protein(), 3), "", {}},
        FramesCase{
            "pdb_one_model", "t.pdb", s_Pdb(t_Protein(), 3), "/2", {n_unmoved, 0, n_unmoved}},
        FramesCase{"mmcif", "t.cif", s_Cif(t_Protein(), 3), "", {}},
        FramesCase{
            "mmcif_one_model", "t.cif", s_Cif(t_Protein(), 3), "/3", {n_unmoved, n_unmoved, 0}},
        FramesCase{"xyz", "t.xyz", s_XyzFrames(p_mesh, 3), "", {}},
        FramesCase{
            "npy",
            "t.npy",
            s_Npy("<f8", false, "(3, 2, 3)",
                  s_Doubles({0.5, 1, 2, -3, 4, 5, 1, 1, 1, 0, 0.25, 8, -2, 3, 0.125, 4, 4, 4})),
            "",
            {}}),
    [](const testing::TestParamInfo<FramesCase> &r_info) { return r_info.param.p_s_label; });

} // namespace
