// The reading layer over every format: a table of good inputs and one of bad
// ones with their messages; one PLY in its three encodings; arrays written by
// NumPy itself; a pipe and a FIFO read as files are.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "input_fixtures.h"
#include "tarnwick/point_input.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

using V = Vector3<double>;

// Feeds inputs to the reading layer and compares points, messages and origins exactly, with no
// tolerance. Each GoodCase or BadCase row pairs bytes and options with the result they must give,
// and GoodInput and BadInput run once per row, so a new case is usually just a new row. Bad rows
// are read from memory, from a file and from a FIFO, and the message must be the same but for the
// name. The single tests after the tables cover what a row can't hold: files written by NumPy, a
// redirected standard input, origins, the fallback for PDB and the choice of format.
struct GoodCase
{
	const char *p_s_label;
	const char *p_s_name; // its extension chooses the format
	std::string s_bytes;
	ReadOptions t_options;
	size_t n_frame_num;
	std::vector<V> points; // frame after frame
};

// GoogleTest finds this overload by the argument's type and uses it in failure reports; without it
// a row would be printed as its raw bytes.
void PrintTo(const GoodCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

// Adds no state: the class only binds the row type to the TEST_P and the table of the same name.
class GoodInput : public testing::TestWithParam<GoodCase>
{
};

TEST_P(GoodInput, GivesItsFrames)
{
	const GoodCase &r_case = GetParam();
	const PointInput t_input = t_ReadBytes(r_case.p_s_name, r_case.s_bytes, r_case.t_options);
	EXPECT_EQ(t_input.n_frame_num, r_case.n_frame_num);
	// Has to be an ASSERT: the loop below indexes both vectors by the same i, and a shorter one
	// would be read past its end.
	ASSERT_EQ(t_input.points.size(), r_case.points.size());
	// points is one flat list, frame after frame, so its length must be the product of the two
	// counts.
	EXPECT_EQ(t_input.n_point_num * t_input.n_frame_num, t_input.points.size());
	for (size_t i = 0; i < t_input.points.size(); ++i)
	{
		// Compared with ==, so a value must be exact, but -0.0 passes for 0.0. The bitwise tests
		// further down tell the two apart.
		for (int k = 0; k < 3; ++k)
			EXPECT_EQ(t_input.points[i][k], r_case.points[i][k]) << "point " << i << " axis " << k;
	}
}

// Lets a table row set these three options in one expression; the other options keep their
// defaults.
ReadOptions t_Options(const char *p_s_columns = "", const char *p_s_select = "", bool b_ca = false)
{
	ReadOptions t_options;
	t_options.s_columns = p_s_columns;
	t_options.s_select = p_s_select;
	t_options.b_ca = b_ca;
	return t_options;
}

// Names the format outright, for inputs such as "-" whose name has no extension to go by.
ReadOptions t_Format(PointFormat t_format)
{
	ReadOptions t_options;
	t_options.t_format = t_format;
	return t_options;
}

// x and z are values a float holds exactly, because s_Ply narrows them in the binary encodings and
// the rows expect these same doubles back. Three points also fit the one face s_Ply writes.
const std::vector<V> p_square = {V(0.5, -1.25, 3e5), V(1, 2, 3), V(-0.0, 0.1f, 1e-3f)};

// The last argument names each test after its label, so labels must be unique and made of letters,
// digits and underscores. In ply_vertex_list_before_x the byte 02 announces two list values, the
// 9s, which must be skipped to reach x at 1. In mmcif_selection_of_a_model three models are
// written but the selection keeps one, so one frame is expected, and its point is the C-alpha of
// ALA 1 shifted once: 1.5 + 0.125 = 1.625.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodInput,
    testing::Values(
        GoodCase{"text", "a.txt", "# x y z\n1 2 3\n\n4 5 6\n", {}, 1, {V(1, 2, 3), V(4, 5, 6)}},
        GoodCase{"csv_by_header_name",
                 "a.csv",
                 "\xef\xbb\xbfid,x,y,z\r\n7,1,2,3\r\n8,4,5,6\r\n",
                 t_Options("x,y,z"),
                 1,
                 {V(1, 2, 3), V(4, 5, 6)}},
        GoodCase{"xyz_frames",
                 "t.xyz",
                 "2\nframe 0\nC 1 2 3\nO 4 5 6 extra\n2\n\nC 7 8 9\nO 10 11 12\n\n",
                 {},
                 2,
                 {V(1, 2, 3), V(4, 5, 6), V(7, 8, 9), V(10, 11, 12)}},
        GoodCase{"ply_ascii", "m.ply", s_Ply("ascii", p_square), {}, 1, p_square},
        GoodCase{"ply_little", "m.ply", s_Ply("binary_little_endian", p_square), {}, 1, p_square},
        GoodCase{"ply_big", "m.ply", s_Ply("binary_big_endian", p_square), {}, 1, p_square},
        GoodCase{"ply_by_magic", "-", s_Ply("binary_big_endian", p_square), {}, 1, p_square},
        GoodCase{"ply_vertex_list_before_x",
                 "m.ply",
                 std::string("ply\nformat binary_little_endian 1.0\nelement vertex 1\n"
                             "property list uchar float w\nproperty float x\nproperty float "
                             "y\nproperty float z\nend_header\n\x02") +
                     s_Floats({9, 9, 1, 2, 3}),
                 {},
                 1,
                 {V(1, 2, 3)}},
        GoodCase{"npy_f8",
                 "a.npy",
                 s_Npy("<f8", false, "(2, 3)", s_Doubles({1, 2, 3, 4, 5, 6})),
                 {},
                 1,
                 {V(1, 2, 3), V(4, 5, 6)}},
        GoodCase{"npy_f4_big_frames",
                 "-",
                 s_Npy(">f4", false, "(2, 1, 3)", s_Floats({1, 2, 3, 4, 5, 6}, true)),
                 t_Format(PointFormat::NPY),
                 2,
                 {V(1, 2, 3), V(4, 5, 6)}},
        GoodCase{"pdb_models", "p.pdb", s_Pdb(t_Protein(), 2), {}, 2, t_Positions(t_Protein(), 2)},
        GoodCase{
            "mmcif_models", "p.cif", s_Cif(t_Protein(), 2), {}, 2, t_Positions(t_Protein(), 2)},
        GoodCase{"pdb_c_alpha", "p.pdb", s_Pdb(t_Protein(), 1), t_Options("", "", true), 1,
                 t_Positions(t_Protein(), 1,
                             [](const FixtureAtom &r_atom)
                             { return !std::strcmp(r_atom.p_s_name, " CA "); })},
        GoodCase{"pdb_selection",
                 "p.pdb",
                 s_Pdb(t_Protein(), 1),
                 t_Options("", "//A/2-3/N"),
                 1,
                 {V(3, 0, 0.5), V(6, 0, 1)}},
        GoodCase{"mmcif_selection_of_a_model",
                 "p.cif",
                 s_Cif(t_Protein(), 3),
                 t_Options("", "/2/A/1/CA"),
                 1,
                 {V(1.625, -0.125, 0.25)}}),
    [](const testing::TestParamInfo<GoodCase> &r_info) { return r_info.param.p_s_label; });

// A row's message holds p_s_name wherever the reader names its input; the test replaces it by the
// path for the file and the FIFO.
struct BadCase
{
	const char *p_s_label;
	const char *p_s_name;
	std::string s_bytes;
	ReadOptions t_options;
	const char *p_s_message; // what() in full
};

void PrintTo(const BadCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class BadInput : public testing::TestWithParam<BadCase>
{
};

// The message with the input's name as a path names it.
std::string s_Renamed(std::string s_message, const std::string &s_name, const std::string &s_path)
{
	// The path itself ends with the name, so the search must go on after the inserted path.
	// Starting again at n_at would find the name inside it and never finish.
	for (size_t n_at = 0; (n_at = s_message.find(s_name, n_at)) != std::string::npos;
	     n_at += s_path.size())
		s_message.replace(n_at, s_name.size(), s_path);
	return s_message;
}

// Turns the outcome into text, so one EXPECT_EQ covers both a wrong message and a missing error.
// Only PointFileError is caught; another exception type leaves the function and fails the test by
// itself.
std::string s_ErrorOf(const std::function<void()> &read)
{
	try
	{
		read();
	}
	catch (const PointFileError &r_error)
	{
		return r_error.what();
	}
	return "no error";
}

// The same message from bytes in memory, from a file, and from a FIFO that
// another thread writes (read in one pass, as a pipe is).
TEST_P(BadInput, SaysWhereAndWhat)
{
	const BadCase &r_case = GetParam();
	EXPECT_EQ(s_ErrorOf([&] { t_ReadBytes(r_case.p_s_name, r_case.s_bytes, r_case.t_options); }),
	          r_case.p_s_message);

	// The label keeps the rows' files apart, and the name comes last so that its extension still
	// chooses the format, as it does in memory.
	const std::string s_path =
	    testing::TempDir() + "bad_" + r_case.p_s_label + "_" + r_case.p_s_name;
	// The temporary stream is destroyed at the end of this statement, which flushes and closes the
	// file before it is read.
	std::ofstream(s_path, std::ios::binary) << r_case.s_bytes;
	EXPECT_EQ(s_ErrorOf([&] { t_ReadInput(s_path, r_case.t_options); }),
	          s_Renamed(r_case.p_s_message, r_case.p_s_name, s_path))
	    << "from a file";
	// The FIFO takes the same path, and mkfifo fails when something exists there. Reusing the path
	// keeps the expected message the same for both reads.
	std::remove(s_path.c_str());

	ASSERT_EQ(mkfifo(s_path.c_str(), 0600), 0);
	// With the signal ignored, write returns -1 and the loop below ends; by default SIGPIPE would
	// kill the whole test process. The setting stays in force for the tests that run later in the
	// process.
	std::signal(SIGPIPE, SIG_IGN); // a reader that stops early closes the FIFO on the writer
	std::thread t_writer(
	    [&]
	    {
		    // Opening a FIFO for writing blocks until a reader opens it, so this has to happen off
		    // the thread that reads.
		    const int n_fd = open(s_path.c_str(), O_WRONLY);
		    for (size_t n_done = 0; n_fd >= 0 && n_done < r_case.s_bytes.size();)
		    {
			    // write may take fewer bytes than it is offered, so the loop goes on from n_done.
			    const ssize_t n =
			        write(n_fd, r_case.s_bytes.data() + n_done, r_case.s_bytes.size() - n_done);
			    if (n <= 0)
				    break;
			    n_done += size_t(n);
		    }
		    close(n_fd);
	    });
	// The result is kept and compared only after the join. The thread uses r_case and s_path by
	// reference, and a std::thread destroyed before it is joined ends the program.
	const std::string s_from_fifo = s_ErrorOf([&] { t_ReadInput(s_path, r_case.t_options); });
	t_writer.join();
	unlink(s_path.c_str());
	EXPECT_EQ(s_from_fifo, s_Renamed(r_case.p_s_message, r_case.p_s_name, s_path)) << "from a FIFO";
}

// A PLY whose body is cut or padded after its header.
std::string s_PlyBody(const std::string &s_body, int n_vertex_num = 2)
{
	// With a one-digit vertex count this header is 115 bytes long, which gives the offsets in the
	// table. Five floats end at 115 + 20 = 135, one whole vertex ends at 115 + 12 = 127, and the
	// fifth float, y of vertex 1, starts at 115 + 16 = 131.
	return "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n_vertex_num) +
	       "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + s_body;
}

// A PDB atom at 1 2 3 with the coordinate columns as given.
std::string s_PdbWithColumns(const char *p_s_columns)
{
	// The text before the coordinates is 30 characters long, so p_s_columns must be exactly 24 to
	// fill columns 31-54. Offset 13 in the finished line is the atom name, which the
	// pdb_models_differ row overwrites.
	return std::string("ATOM      1  CA  ALA A   1    ") + p_s_columns +
	       "  1.00  0.00           C\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    testing::Values(
        BadCase{"gzip_cut",
                "a.pdb.gz",
                "\x1f\x8b\x08\x00",
                {},
                "a.pdb.gz: the gzip stream ends early (the file is cut short)"},
        BadCase{"csv_absent_column", "a.csv", "id,x,y\n1,2,3\n", t_Options("x,y,z"),
                "a.csv:1:1: no column named \"z\" in the header (\"id\", \"x\", \"y\")"},
        BadCase{"xyz_count",
                "t.xyz",
                "two\n\nC 1 2 3\n",
                {},
                "t.xyz:1:1: expected the atom count of frame 0, found \"two\""},
        BadCase{"xyz_frames_differ",
                "t.xyz",
                "1\n\nC 1 2 3\n2\n\nC 1 2 3\nC 1 2 3\n",
                {},
                "t.xyz:4:1: frame 1 has 2 atoms, frame 0 has 1"},
        BadCase{"xyz_empty_frame",
                "t.xyz",
                "0\n\n1\n\nC 1 2 3\n",
                {},
                "t.xyz:1:1: frame 0 has no atoms"},
        BadCase{"xyz_ends_inside_a_frame",
                "t.xyz",
                "3\n\nC 1 2 3\nC 4 5 6\n",
                {},
                "t.xyz:5:1: the file ends after 2 of the 3 atoms of frame 0"},
        BadCase{"xyz_no_symbol",
                "t.xyz",
                "1\n\n1 2 3\n",
                {},
                "t.xyz:3:6: expected a symbol and 3 numbers, found 3 fields"},
        BadCase{"ply_truncated",
                "m.ply",
                s_PlyBody(s_Floats({1, 2, 3, 4, 5})),
                {},
                "m.ply: byte 135: the file ends after 1 of the 2 \"vertex\" elements the header "
                "declares"},
        BadCase{"ply_count_too_small",
                "m.ply",
                s_PlyBody(s_Floats({1, 2, 3, 4, 5, 6}), 1),
                {},
                "m.ply: byte 127: data after the last element the header declares"},
        BadCase{"ply_ascii_count_too_large",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float "
                "y\nproperty float z\nend_header\n1 2 3\n4 5 6\n",
                {},
                "m.ply:10:1: the file ends after 2 of the 3 \"vertex\" elements the header "
                "declares"},
        BadCase{"ply_ascii_count_too_small",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float "
                "y\nproperty float z\nend_header\n1 2 3\n4 5 6\n",
                {},
                "m.ply:9:1: more lines than the header declares elements"},
        BadCase{"ply_nan",
                "m.ply",
                s_PlyBody(s_Floats({1, 2, 3, 4, NAN, 6})),
                {},
                "m.ply: byte 131: vertex 1: y is not a finite number"},
        BadCase{"ply_no_z",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float "
                "y\nend_header\n1 2\n",
                {},
                "m.ply:6:1: the \"vertex\" element has no property z"},
        BadCase{"ply_unknown_type",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\n",
                {},
                "m.ply:4:10: unknown property type \"half\""},
        // Declared types hold what they declare, in every property.
        BadCase{"ply_uchar_negative",
                "m.ply",
                s_Ply("ascii", {V(1, 2, 3)})
                    .replace(s_Ply("ascii", {V(1, 2, 3)}).find(" 0 "), 3, " -1 "),
                {},
                "m.ply:12:3: expected a whole number from 0 to 255 for \"red\" (uchar), found "
                "\"-1\""},
        BadCase{"ply_uchar_300",
                "m.ply",
                s_Ply("ascii", {V(1, 2, 3)})
                    .replace(s_Ply("ascii", {V(1, 2, 3)}).find(" 0 "), 3, " 300 "),
                {},
                "m.ply:12:3: expected a whole number from 0 to 255 for \"red\" (uchar), found "
                "\"300\""},
        BadCase{"ply_int_fraction",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty int x\nproperty int y\n"
                "property int z\nend_header\n1 1.5 2\n",
                {},
                "m.ply:8:3: expected a whole number for \"y\" (int), found \"1.5\""},
        BadCase{"ply_list_length_beyond_its_type",
                "m.ply",
                s_Ply("ascii", {V(1, 2, 3)})
                    .replace(s_Ply("ascii", {V(1, 2, 3)}).rfind("3 0"), 1, "256"),
                {},
                "m.ply:13:1: expected a whole number from 0 to 255 for the length of "
                "\"vertex_indices\" (uchar), found \"256\""},
        BadCase{"ply_float_beyond_float",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                "property float z\nproperty float w\nend_header\n1 2 3 1e39\n",
                {},
                "m.ply:9:7: number out of the range of float for \"w\" (float): \"1e39\""},
        BadCase{"ply_second_vertex_element",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                "property float z\nelement vertex 1\nproperty float x\nend_header\n1 2 3\n1\n",
                {},
                "m.ply:7:1: a second \"vertex\" element"},
        BadCase{"ply_no_end_header",
                "m.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\n",
                {},
                "m.ply:4:1: the file ends inside the header"},
        BadCase{"npy_dtype",
                "a.npy",
                s_Npy("<i4", false, "(1, 3)", std::string(12, '\0')),
                {},
                "a.npy: byte 10: dtype '<i4' is not read; float32 or float64 of either byte "
                "order ('<f4', '>f4', '<f8', '>f8')"},
        BadCase{"npy_fortran_order",
                "a.npy",
                s_Npy("<f8", true, "(1, 3)", s_Doubles({1, 2, 3})),
                {},
                "a.npy: byte 10: the array is in Fortran order; save it in C order "
                "(numpy.ascontiguousarray)"},
        BadCase{"npy_shape",
                "a.npy",
                s_Npy("<f8", false, "(1, 4)", s_Doubles({1, 2, 3, 4})),
                {},
                "a.npy: byte 10: shape (1, 4) is not read; (n, 3) or (frames, n, 3)"},
        BadCase{"npy_truncated",
                "a.npy",
                s_Npy("<f8", false, "(2, 3)", s_Doubles({1, 2, 3, 4})),
                {},
                "a.npy: byte 160: the file ends after 32 of the 48 bytes of data the shape "
                "declares"},
        BadCase{"npy_trailing_bytes",
                "a.npy",
                s_Npy("<f4", false, "(1, 3)", s_Floats({1, 2, 3, 4})),
                {},
                "a.npy: byte 140: 4 bytes after the data"},
        BadCase{"npy_infinity",
                "a.npy",
                s_Npy("<f8", false, "(2, 1, 3)", s_Doubles({1, 2, 3, 4, 5, INFINITY})),
                {},
                "a.npy: byte 168: frame 1, point 0: z is not a finite number"},
        BadCase{"pdb_damaged_coordinate",
                "p.pdb",
                s_PdbWithColumns("   1.000   2.0x0   3.000"),
                {},
                "p.pdb:1:42: ATOM record: y (columns 39-46): expected a number, found "
                "\"2.0x0\""},
        BadCase{"pdb_short_record",
                "p.pdb",
                "ATOM      1  CA  ALA A   1       1.000   2.000\n",
                {},
                "p.pdb:1:47: ATOM record: the line ends before the coordinates (columns "
                "31-54)"},
        BadCase{"pdb_selection_matches_nothing", "p.pdb", s_Pdb(t_Protein(), 1),
                t_Options("", "//B"), "p.pdb: the selection \"//B\" matches no atom"},
        BadCase{"pdb_no_c_alpha_in_selection", "p.pdb", s_Pdb(t_Protein(), 1),
                t_Options("", "//A/1/N", true),
                "p.pdb: no C-alpha atom in the selection \"//A/1/N\""},
        BadCase{"pdb_models_differ",
                "p.pdb",
                "MODEL        1\n" + s_PdbWithColumns("   1.000   2.000   3.000") +
                    "ENDMDL\nMODEL        2\n" +
                    s_PdbWithColumns("   1.000   2.000   3.000").replace(13, 3, "CB ") + "ENDMDL\n",
                {},
                "p.pdb: model 2: atom 1 is A/1/CB, but in model 1 it is A/1/CA"},
        BadCase{"mmcif_syntax",
                "p.cif",
                "data_p\nloop_\n_atom_site.id\n_atom_site.x\n1\n",
                {},
                "p.cif:2:1: Wrong number of values in the loop"},
        BadCase{"mmcif_coordinate",
                "p.cif",
                s_Cif(t_Protein(), 1).replace(s_Cif(t_Protein(), 1).find(" 0.000 "), 7, " 0.0.0 "),
                {},
                "p.cif: _atom_site id 1: Cartn_x: expected a number, found \"0.0.0\""},
        BadCase{
            "empty_npy_shape", "a.npy", s_Npy("<f8", false, "(0, 3)", ""), {}, "a.npy: no points"}),
    [](const testing::TestParamInfo<BadCase> &r_info) { return r_info.param.p_s_label; });

// One mesh in the three encodings reads to the same points, bit for bit.
TEST(PointInput, PlyEncodingsAgree)
{
	std::vector<V> points;
	// Every coordinate is computed as a float before it is widened, so the float columns x and z
	// lose nothing. Vertex 0 has z = -0.0, which must keep its sign even through the ascii text.
	for (int i = 0; i < 1000; ++i)
		points.push_back(V(float(std::sin(i) * 1e3), float(i) / 7.0f, -float(i) * 0.01f));
	std::vector<std::vector<V>> read;
	for (const char *p_s_format : {"ascii", "binary_little_endian", "binary_big_endian"})
		read.push_back(t_ReadBytes("m.ply", s_Ply(p_s_format, points), {}).points);
	for (const std::vector<V> &r_points : read)
	{
		ASSERT_EQ(r_points.size(), points.size());
		// memcmp rather than ==, which would accept 0.0 for -0.0.
		for (size_t i = 0; i < points.size(); ++i)
			EXPECT_EQ(std::memcmp(&r_points[i], &points[i], sizeof(V)), 0) << "vertex " << i;
	}
}

// Arrays written by NumPy: every value back bit for bit, subnormals, -0 and
// the extremes included, in each dtype and byte order.
TEST(PointInput, ReadsWhatNumPyWrites)
{
	// Used as a bare prefix here and in the script, so it has to end with a separator.
	const std::string s_folder = testing::TempDir();
	// The hex text is made from b, after the conversion to the dtype, so rounding to float32 is
	// already in the expected values. 5e-324 is the smallest double subnormal and becomes 0 as
	// float32; 3.4028234663852886e38 is the largest float32. The 2d files hold b[1] alone, to test
	// the shape (n, 3) beside (frames, n, 3).
	const std::string s_script =
	    "import numpy, sys\n"
	    "rng = numpy.random.default_rng(5)\n"
	    "a = rng.normal(size=(4, 50, 3)) * 10.0 ** rng.integers(-30, 30, size=(4, 50, 3))\n"
	    "a[0, 0] = [5e-324, -0.0, -3.4028234663852886e38]\n"
	    "a[0, 1] = [3.4028234663852886e38, -1e-45, 0.0]\n"
	    "for name, dtype in (('f8le', '<f8'), ('f8be', '>f8'), ('f4le', '<f4'), ('f4be', '>f4')):\n"
	    "    b = a.astype(dtype)\n"
	    "    numpy.save(sys.argv[1] + name + '.npy', b)\n"
	    "    numpy.save(sys.argv[1] + name + '2d.npy', b[1])\n"
	    "    with open(sys.argv[1] + name + '.hex', 'w') as f:\n"
	    "        f.write(' '.join(float(v).hex() for v in b.ravel()))\n";
	const std::string s_script_path = s_folder + "write_npy.py";
	std::ofstream(s_script_path) << s_script;
	const std::string s_command = "/usr/bin/python3 " + s_script_path + " " + s_folder;
	// Looking for NumPy first keeps its absence, which skips the test, apart from a failure of the
	// script, which the ASSERT below reports as an error.
	if (std::system(("/usr/bin/python3 -c 'import numpy' 2>/dev/null")) != 0)
		GTEST_SKIP() << "no NumPy for /usr/bin/python3";
	ASSERT_EQ(std::system(s_command.c_str()), 0);
	for (const char *p_s_name : {"f8le", "f8be", "f4le", "f4be"})
	{
		std::ifstream t_hex(s_folder + p_s_name + ".hex");
		std::vector<double> values;
		// strtod reads Python's hexadecimal floats exactly, so the expected values go through no
		// decimal rounding.
		for (std::string s_value; t_hex >> s_value;)
			values.push_back(std::strtod(s_value.c_str(), nullptr));
		// 4 frames of 50 points with 3 coordinates each.
		ASSERT_EQ(values.size(), 600u);
		const PointInput t_input = t_ReadInput(s_folder + p_s_name + ".npy", {});
		EXPECT_EQ(t_input.n_frame_num, 4u);
		EXPECT_EQ(t_input.n_point_num, 50u);
		ASSERT_EQ(t_input.points.size() * 3, values.size());
		for (size_t i = 0; i < values.size(); ++i)
		{
			// Maps the flat index to point and axis: value 7 is point 2, axis 1, its y.
			const double f_read = t_input.points[i / 3][unsigned(i % 3)];
			EXPECT_EQ(std::memcmp(&f_read, &values[i], sizeof(double)), 0)
			    << p_s_name << " value " << i << ": " << f_read << " != " << values[i];
		}
		const PointInput t_frame = t_ReadInput(s_folder + p_s_name + "2d.npy", {});
		EXPECT_EQ(t_frame.n_frame_num, 1u);
		ASSERT_EQ(t_frame.points.size(), 50u);
		// The 2d file is frame 1 of the whole array, so its values start at 1 * 50 * 3 = 150; y of
		// point 7 is then value 150 + 21 + 1 = 172.
		EXPECT_EQ(t_frame.points[7].y, values[150 + 7 * 3 + 1]);
	}
}

// Lines of text formats, atoms of structures, indices of arrays.
TEST(PointInput, SaysWhereEachPointCameFrom)
{
	const PointInput t_text = t_ReadBytes("a.txt", "# c\nx y z\n1 2 3\n\n4 5 6\n7 8 9\n", {});
	EXPECT_EQ(t_text.s_Origin(0, 0), "a.txt:3");
	EXPECT_EQ(t_text.s_Origin(0, 1), "a.txt:5");
	EXPECT_EQ(t_text.s_Origin(0, 2), "a.txt:6");
	const PointInput t_xyz = t_ReadBytes("t.xyz", "1\n\nC 1 2 3\n1\n\nC 1 2 3\n", {});
	EXPECT_EQ(t_xyz.n_Line(1, 0), 6u);
	const PointInput t_pdb = t_ReadBytes("p.pdb", s_Pdb(t_Protein(), 2), {});
	// Point 4 is the fifth atom of t_Protein, the C-alpha of GLY 2; frame 1 is the second model.
	EXPECT_EQ(t_pdb.s_Origin(1, 4), "p.pdb: A/GLY 2/CA of frame 1");
	const PointInput t_npy =
	    t_ReadBytes("a.npy", s_Npy("<f8", false, "(2, 1, 3)", s_Doubles({1, 2, 3, 4, 5, 6})), {});
	EXPECT_EQ(t_npy.s_Origin(1, 0), "a.npy: point 0 of frame 1");
	// An array has no lines; since real ones start at 1, 0 stands for none.
	EXPECT_EQ(t_npy.n_Line(1, 0), 0u);
}

// A damaged charge column makes gemmi refuse the file; the fixed columns
// still hold the atoms, and the warning says so.
TEST(PointInput, DamagedPdbFallsBackToFixedColumns)
{
	// The two texts differ only by one record put before the first atom, so both ways of reading
	// must give the same atoms and coordinates.
	const std::string s_intact = s_Pdb(t_Protein(), 1);
	std::string s_damaged = s_intact;
	// gemmi refuses an ANISOU record that follows no atom.
	s_damaged.insert(s_damaged.find("ATOM"), "ANISOU\n");
	const PointInput t_good = t_ReadBytes("p.pdb", s_intact, {});
	const PointInput t_fallback = t_ReadBytes("p.pdb", s_damaged, {});
	// The empty test comes first so that warnings[0] is looked at only when there is one.
	EXPECT_TRUE(t_good.warnings.empty() ||
	            t_good.warnings[0].find("fixed columns") == std::string::npos);
	// Falling back adds exactly one warning to those of the intact file. The ASSERT also guards
	// back() below, since the size is then at least 1.
	ASSERT_EQ(t_fallback.warnings.size(), t_good.warnings.size() + 1);
	EXPECT_NE(t_fallback.warnings.back().find("p.pdb: read from the fixed columns"),
	          std::string::npos);
	ASSERT_EQ(t_fallback.points.size(), t_good.points.size());
	for (size_t i = 0; i < t_good.points.size(); ++i)
	{
		EXPECT_EQ(s_AtomLabel(t_fallback.atoms[i]), s_AtomLabel(t_good.atoms[i]));
		for (int k = 0; k < 3; ++k)
			EXPECT_EQ(t_fallback.points[i][k], t_good.points[i][k]);
	}
	// Calcium named "CA  " is no C-alpha in either path.
	ReadOptions t_ca;
	t_ca.b_ca = true;
	// Only the counts are compared here; the pdb_c_alpha row above checks the positions for the
	// intact text.
	EXPECT_EQ(t_ReadBytes("p.pdb", s_damaged, t_ca).points.size(),
	          t_ReadBytes("p.pdb", s_intact, t_ca).points.size());
}

// Standard input on a pipe, and a FIFO, each written by another thread while
// the reader reads: one pass, no seek, the same points as a file.
TEST(PointInput, ReadsPipesAndFifos)
{
	// The text comes to about 318 kB, far more than the 64 KiB a Linux pipe holds by default. A
	// writer therefore blocks until the reader drains it, and writing and reading can't take turns
	// on one thread.
	std::string s_text;
	for (int i = 0; i < 20000; ++i)
		s_text += std::to_string(i) + " " + std::to_string(-i) + " 0.5\n";
	const std::string s_file = testing::TempDir() + "pipe_points.txt";
	std::ofstream(s_file) << s_text;
	const std::vector<V> expected = t_ReadInput(s_file, {}).points;
	ASSERT_EQ(expected.size(), 20000u);
	// Takes over n_fd and closes it, which is what gives the reader its end of file; without the
	// close the reader would wait for more.
	auto WriteAll = [](int n_fd, const std::string &s_bytes)
	{
		for (size_t n_done = 0; n_done < s_bytes.size();)
		{
			const ssize_t n = write(n_fd, s_bytes.data() + n_done, s_bytes.size() - n_done);
			if (n <= 0)
				break;
			n_done += size_t(n);
		}
		close(n_fd);
	};

	int p_n_pipe[2];
	ASSERT_EQ(pipe(p_n_pipe), 0);
	// Keeps the real standard input so that it can be put back once the pipe has been read.
	const int n_saved_stdin = dup(STDIN_FILENO);
	dup2(p_n_pipe[0], STDIN_FILENO);
	// dup2 made a second descriptor for the read end; closing this one leaves standard input as
	// the only one.
	close(p_n_pipe[0]);
	std::thread t_writer(WriteAll, p_n_pipe[1], s_text);
	const PointInput t_stdin = t_ReadInput("-", {});
	t_writer.join();
	// Restored before the checks, so a failing check can't leave the pipe in place for later
	// tests.
	dup2(n_saved_stdin, STDIN_FILENO);
	close(n_saved_stdin);
	EXPECT_EQ(t_stdin.s_name, "<stdin>");
	EXPECT_EQ(t_stdin.points.size(), expected.size());
	// The last point shows that the tail arrived: a lost or repeated block would change it or the
	// count.
	EXPECT_EQ(t_stdin.points.back().y, expected.back().y);

	const std::string s_fifo = testing::TempDir() + "points.fifo";
	// A FIFO left by an interrupted run would make mkfifo fail.
	unlink(s_fifo.c_str());
	ASSERT_EQ(mkfifo(s_fifo.c_str(), 0600), 0);
	// The open is inside the thread because it blocks until t_ReadInput opens the other end; here
	// on the main thread it would never return.
	std::thread t_fifo_writer([&] { WriteAll(open(s_fifo.c_str(), O_WRONLY), s_text); });
	const PointInput t_fifo = t_ReadInput(s_fifo, {});
	t_fifo_writer.join();
	unlink(s_fifo.c_str());
	EXPECT_EQ(t_fifo.points.size(), expected.size());
	// A sample from the middle, well past the first pipeful, where a block put in the wrong place
	// would show.
	EXPECT_EQ(t_fifo.points[12345].x, expected[12345].x);
	std::remove(s_file.c_str());
}

TEST(PointInput, FormatsByNameExtensionAndBytes)
{
	EXPECT_EQ(t_FormatNamed("cif"), PointFormat::MMCIF);
	EXPECT_EQ(t_FormatNamed("csv"), PointFormat::Text);
	// The result tests as false when the name is unknown, so callers must check it before use.
	EXPECT_FALSE(t_FormatNamed("stl"));
	// The extension counts in capitals too, and only in the last part of the path: the next check
	// shows that the dot in "dir.v2" is not taken for one.
	EXPECT_EQ(t_FormatFor("dir.v2/A.PDB", {}), PointFormat::PDB);
	EXPECT_FALSE(t_FormatFor("dir.v2/A", {}));
	// A format given in the options wins over the extension.
	EXPECT_EQ(t_FormatFor("A.pdb", t_Format(PointFormat::NPY)), PointFormat::NPY);
	// No extension: the magic decides, else text.
	EXPECT_EQ(t_ReadBytes("mesh", s_Ply("ascii", p_square), {}).t_format, PointFormat::PLY);
	EXPECT_EQ(t_ReadBytes("-", "1 2 3\n", {}).t_format, PointFormat::Text);
	// Structures by their records and by data_; tables that only begin like them stay text.
	const std::string s_pdb = s_Pdb(t_Protein(), 2);
	EXPECT_EQ(t_ReadBytes("-", s_pdb, {}).t_format, PointFormat::PDB);
	// CRLF line ends and further header records before the first atom must not hide the PDB
	// format.
	EXPECT_EQ(t_ReadBytes("-", "HEADER    TEST\r\nREMARK   1\r\n" + s_pdb, {}).t_format,
	          PointFormat::PDB);
	// A byte order mark and a comment line may come before data_.
	EXPECT_EQ(t_ReadBytes("-", "\xef\xbb\xbf# by hand\n" + s_Cif(t_Protein(), 1), {}).t_format,
	          PointFormat::MMCIF);
	for (const char *p_s_text :
	     {"MODEL x y\n1 2 3\n", "ATOM x y\n1 2 3\n", "# data_ x\n1 2 3\n", "TER\n1 2 3\n"})
		EXPECT_EQ(t_ReadBytes("-", p_s_text, {}).t_format, PointFormat::Text) << p_s_text;
	ReadOptions t_bad;
	t_bad.s_select = "//A/1x-/CA[";
	EXPECT_THROW(CheckReadOptions(t_bad), std::invalid_argument);
	// Starts again from defaults, so that the second throw can come only from the columns: two are
	// named where a point needs three. Both errors are std::invalid_argument and are found from
	// the options alone, before there is an input.
	t_bad = ReadOptions();
	t_bad.s_columns = "x,y";
	EXPECT_THROW(CheckReadOptions(t_bad), std::invalid_argument);
}

} // namespace
