// Pairing by order and by atom identity: a structure pair with a missing
// residue, an insertion code, an alternate location and a point mutation, with
// and without a chain map.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_fixtures.h"
#include "tarnwick/point_pairing.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// A: residues 1, 2, 3 (its CA at two locations) and 52A of chain A, and one
// residue of chain B. B (in chain b_chain): 1, 3, 52, 52A as VAL, and 60.
std::vector<FixtureAtom> t_StructureA()
{
	return {{"ATOM", " N  ", ' ', "ALA", 'A', 1, ' ', 0, 0, 0, "N"},
	        {"ATOM", " CA ", ' ', "ALA", 'A', 1, ' ', 1.5, 0, 0, "C"},
	        {"ATOM", " N  ", ' ', "GLY", 'A', 2, ' ', 3, 0, 0, "N"},
	        {"ATOM", " CA ", ' ', "GLY", 'A', 2, ' ', 4.5, 0, 0, "C"},
	        {"ATOM", " N  ", ' ', "SER", 'A', 3, ' ', 6, 0, 0, "N"},
	        {"ATOM", " CA ", 'A', "SER", 'A', 3, ' ', 7.5, 0, 0, "C"},
	        {"ATOM", " CA ", 'B', "SER", 'A', 3, ' ', 7.5, 0.5, 0, "C"},
	        {"ATOM", " N  ", ' ', "THR", 'A', 52, 'A', 9, 0, 0, "N"},
	        {"ATOM", " CA ", ' ', "THR", 'A', 52, 'A', 10.5, 0, 0, "C"},
	        {"ATOM", " CA ", ' ', "LYS", 'B', 1, ' ', 20, 0, 0, "C"}};
}

std::vector<FixtureAtom> t_StructureB(char c_chain)
{
	std::vector<FixtureAtom> atoms = {
	    {"ATOM", " N  ", ' ', "ALA", c_chain, 1, ' ', 0, 1, 0, "N"},
	    {"ATOM", " CA ", ' ', "ALA", c_chain, 1, ' ', 1.5, 1, 0, "C"},
	    {"ATOM", " N  ", ' ', "SER", c_chain, 3, ' ', 6, 1, 0, "N"},
	    {"ATOM", " CA ", ' ', "SER", c_chain, 3, ' ', 7.5, 1, 0, "C"},
	    {"ATOM", " N  ", ' ', "THR", c_chain, 52, ' ', 8, 1, 0, "N"},
	    {"ATOM", " CA ", ' ', "THR", c_chain, 52, ' ', 8.5, 1, 0, "C"},
	    {"ATOM", " N  ", ' ', "VAL", c_chain, 52, 'A', 9, 1, 0, "N"},
	    {"ATOM", " CA ", ' ', "VAL", c_chain, 52, 'A', 10.5, 1, 0, "C"},
	    {"ATOM", " N  ", ' ', "LYS", c_chain, 60, ' ', 12, 1, 0, "N"},
	    {"ATOM", " CA ", ' ', "LYS", c_chain, 60, ' ', 13.5, 1, 0, "C"}};
	return atoms;
}

PointInput t_Structure(const char *p_s_name, const std::vector<FixtureAtom> &atoms)
{
	return t_ReadBytes(p_s_name, s_Pdb(atoms, 1), {});
}

void ExpectDocumentedPairs(const Pairing &r_t_pairing, const PointInput &r_A, const PointInput &r_B)
{
	// Residue 2 has no partner; 52 and 52A differ by their insertion code.
	EXPECT_EQ(r_t_pairing.index_A, (std::vector<size_t>{0, 1, 4, 5, 6, 7}));
	EXPECT_EQ(r_t_pairing.index_B, (std::vector<size_t>{0, 1, 2, 3, 6, 7}));
	// The first alternate location of A's CA of residue 3.
	std::vector<Vector3<double>> points_A, points_B;
	GatherPairs(r_A, 0, r_B, 0, r_t_pairing, points_A, points_B);
	EXPECT_EQ(points_A[3].y, 0.0);
	EXPECT_EQ(points_B[4].x, 9.0);
}

TEST(PointPairing, StructuresPairByIdentity)
{
	const PointInput t_A = t_Structure("a.pdb", t_StructureA());
	const PointInput t_B = t_Structure("b.pdb", t_StructureB('A'));
	EXPECT_EQ(t_A.warnings,
	          std::vector<std::string>{"a.pdb: 1 atom at an alternate location left out (the first "
	                                   "location of each atom is taken)"});
	const Pairing t_pairing = t_Pair(t_A, t_B);
	ExpectDocumentedPairs(t_pairing, t_A, t_B);
	EXPECT_EQ(t_pairing.warnings,
	          (std::vector<std::string>{
	              "residue names differ in 2 pairs (the first: A/52A/N is THR in a.pdb, A/52A/N "
	              "is VAL in b.pdb)",
	              "3 atoms of a.pdb have no partner in b.pdb and are left out (the first: A/GLY 2/N)",
	              "4 atoms of b.pdb have no partner in a.pdb and are left out (the first: "
	              "A/THR 52/N)"}));
}

TEST(PointPairing, AChainMapPairsOnlyTheMappedChains)
{
	const PointInput t_A = t_Structure("a.pdb", t_StructureA());
	const PointInput t_B = t_Structure("b.pdb", t_StructureB('C'));
	const Pairing t_pairing = t_Pair(t_A, t_B, t_ParseChainMap("C:A"));
	ExpectDocumentedPairs(t_pairing, t_A, t_B);
	// Chain B of A is not mapped: its atom is not counted as left out.
	EXPECT_EQ(t_pairing.warnings[1],
	          "2 atoms of a.pdb have no partner in b.pdb and are left out (the first: A/GLY 2/N)");

	const std::pair<const char *, const char *> p_bad[] = {
	    {"C:X", "a.pdb: no chain \"X\" to pair with chain \"C\" of b.pdb"},
	    {"Z:A", "b.pdb: no chain \"Z\" to pair with chain \"A\" of a.pdb"}};
	for (const auto &[p_s_map, p_s_message] : p_bad)
	{
		try
		{
			t_Pair(t_A, t_B, t_ParseChainMap(p_s_map));
			ADD_FAILURE() << p_s_map;
		}
		catch (const PointFileError &r_error)
		{
			EXPECT_STREQ(r_error.what(), p_s_message);
		}
	}
	try
	{
		t_Pair(t_A, t_B); // chain C pairs with nothing by name
		ADD_FAILURE();
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_STREQ(r_error.what(), "b.pdb: no atom pairs with an atom of a.pdb (by chain, "
		                             "residue number, insertion code and atom name)");
	}
	for (const char *p_s_bad : {"A", "A:B:C", "A:B,A:C", "A:B,C:B", "A:B,"})
		EXPECT_THROW(t_ParseChainMap(p_s_bad), std::invalid_argument) << p_s_bad;
	EXPECT_EQ(t_ParseChainMap(":A,B:C")[0].s_from, "");
}

TEST(PointPairing, PointFormatsPairByOrder)
{
	const PointInput t_text = t_ReadBytes("a.txt", "1 2 3\n4 5 6\n", {});
	const PointInput t_npy =
	    t_ReadBytes("b.npy", s_Npy("<f8", false, "(2, 3)", s_Doubles({6, 5, 4, 3, 2, 1})), {});
	const Pairing t_pairing = t_Pair(t_text, t_npy, t_ParseChainMap("A:B"));
	EXPECT_EQ(t_pairing.n_pair_num, 2u);
	EXPECT_TRUE(t_pairing.index_A.empty());
	EXPECT_EQ(t_pairing.n_B(1), 1u);
	ASSERT_EQ(t_pairing.warnings.size(), 1u); // the chain map has nothing to map
	std::vector<Vector3<double>> points_A, points_B;
	GatherPairs(t_text, 0, t_npy, 0, t_pairing, points_A, points_B);
	EXPECT_EQ(points_B[1].x, 3.0);

	const PointInput t_short = t_ReadBytes("c.txt", "1 2 3\n", {});
	try
	{
		t_Pair(t_text, t_short);
		ADD_FAILURE();
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_STREQ(r_error.what(), "c.txt: 1 points, but a.txt has 2");
	}
}

} // namespace
