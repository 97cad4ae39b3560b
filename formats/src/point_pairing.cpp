// Pairing by order, or by atom identity through a map from B's atoms to their
// index, then one pass over A's atoms in order.
#include "tarnwick/point_pairing.h"

#include <algorithm>
#include <cstdio>
#include <gemmi/seqalign.hpp>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "formats.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// The chain comes as its own argument because t_Pair files B's atoms under the name of A's chain
// they are mapped to. The residue name is not part of the key, so renamed residues still pair and
// are only reported.
std::string s_Key(const std::string &s_chain, const AtomId &r_t_atom)
{
	return s_IdentityKey(s_chain, r_t_atom.n_residue, r_t_atom.c_insertion, r_t_atom.s_atom);
}

std::string s_Named(const std::string &s_chain)
{
	return "chain \"" + s_chain + "\"";
}

// "12 atoms of A.pdb have no partner in B.pdb and are left out (the first: A/57/CB)"
std::string s_Unpaired(size_t n_num, const PointInput &r_input, const PointInput &r_other,
                       const AtomId &r_t_first)
{
	return std::to_string(n_num) + (n_num == 1 ? " atom of " : " atoms of ") + r_input.s_name +
	       (n_num == 1 ? " has" : " have") + " no partner in " + r_other.s_name +
	       (n_num == 1 ? " and is" : " and are") +
	       " left out (the first: " + s_AtomText(r_t_first) + ")";
}

// The residues of each chain of a structure, in the order of their first
// atom: a residue is the atoms of one chain with one number and insertion
// code, wherever they stand.
struct ChainResidues
{
	// names[k] and atoms[k] describe the same residue k and must grow together; the alignment
	// walks both with one index.
	std::string s_chain;
	std::vector<std::string> names;         // one a residue
	std::vector<std::vector<size_t>> atoms; // the atoms of each residue, in order
};
// One pass over the atoms with two hash maps, one from a chain to its place in the result and one
// from a residue to its place in its chain. Atoms A/10, A/10, B/1, A/11 give chain A with the atom
// lists {0, 1} and {3}, and chain B with {2}.
std::vector<ChainResidues> t_ResiduesOf(const PointInput &r_input)
{
	std::vector<ChainResidues> chains;
	std::unordered_map<std::string, size_t> chain_index;
	std::unordered_map<std::string, size_t> residue_index; // chain, number, icode -> residue
	for (size_t i = 0; i < r_input.atoms.size(); ++i)
	{
		const AtomId &r_atom = r_input.atoms[i];
		// emplace keeps an index already there, so the result equals chains.size() just when the
		// chain is new. The reference to the chain is taken after the push_back, which may move
		// the vector's elements.
		const size_t n_chain = chain_index.emplace(r_atom.s_chain, chains.size()).first->second;
		if (n_chain == chains.size())
			chains.push_back({r_atom.s_chain, {}, {}});
		ChainResidues &r_chain = chains[n_chain];
		// The empty atom name makes all atoms of one residue share a key. The map spans all
		// chains, but the stored number counts within the residue's own chain.
		const auto [p_residue, b_new] = residue_index.emplace(
		    s_IdentityKey(r_atom.s_chain, r_atom.n_residue, r_atom.c_insertion, ""),
		    r_chain.names.size());
		if (b_new)
		{
			// The first atom's residue name stands for the whole residue in the alignment.
			r_chain.names.push_back(r_atom.s_residue_name);
			r_chain.atoms.emplace_back();
		}
		r_chain.atoms[p_residue->second].push_back(i);
	}
	return chains;
}

// Pairs k of A's and B's atoms by the alignment of the residues of each pair
// of chains, in A's order.
void PairBySequence(const PointInput &r_A, const PointInput &r_B,
                    const std::vector<ChainPair> &chain_map, Pairing &r_pairing)
{
	const std::vector<ChainResidues> chains_A = t_ResiduesOf(r_A), chains_B = t_ResiduesOf(r_B);
	std::vector<std::pair<size_t, size_t>> pairs;
	for (const ChainResidues &r_chain_A : chains_A)
	{
		// Without a map a chain looks for its namesake in B. With one, s_to names A's chain and
		// s_from B's. A chain that finds no partner adds neither pairs nor an alignment.
		std::string s_partner = r_chain_A.s_chain;
		if (!chain_map.empty())
		{
			const auto p_pair = std::find_if(chain_map.begin(), chain_map.end(),
			                                 [&](const ChainPair &r_pair)
			                                 { return r_pair.s_to == r_chain_A.s_chain; });
			if (p_pair == chain_map.end())
				continue;
			s_partner = p_pair->s_from;
		}
		const auto p_chain_B = std::find_if(chains_B.begin(), chains_B.end(),
		                                    [&](const ChainResidues &r_chain)
		                                    { return r_chain.s_chain == s_partner; });
		if (p_chain_B == chains_B.end())
			continue;
		// A's residues are the query and B's the target, which fixes the meaning of the operations
		// below: 'I' is a residue of A alone, 'D' one of B alone.
		const gemmi::AlignmentResult t_result = gemmi::align_string_sequences(
		    r_chain_A.names, p_chain_B->names, {}, gemmi::AlignmentScoring());
		ChainAlignment t_alignment;
		t_alignment.s_chain_A = r_chain_A.s_chain;
		t_alignment.s_chain_B = p_chain_B->s_chain;
		t_alignment.n_residue_A = r_chain_A.names.size();
		t_alignment.n_residue_B = p_chain_B->names.size();
		size_t n_residue_A = 0, n_residue_B = 0;
		// 5M1I3M pairs residues 0-4 of both, passes over residue 5 of A, then pairs 6-8 of A with
		// 5-7 of B. 'M' covers unequal names too, hence the separate count of identical ones.
		for (const gemmi::AlignmentResult::Item t_item : t_result.cigar)
		{
			for (uint32_t n = 0; n < t_item.len(); ++n)
			{
				if (t_item.op() == 'M')
				{
					++t_alignment.n_aligned;
					t_alignment.n_identical +=
					    r_chain_A.names[n_residue_A] == p_chain_B->names[n_residue_B];
					// Within two aligned residues an atom of A takes the first atom of B with its
					// name. Side chain atoms that only one of two different residues has form no
					// pair here.
					for (const size_t i : r_chain_A.atoms[n_residue_A])
						for (const size_t j : p_chain_B->atoms[n_residue_B])
							if (r_B.atoms[j].s_atom == r_A.atoms[i].s_atom)
							{
								pairs.emplace_back(i, j);
								break;
							}
				}
				n_residue_A += t_item.op() != 'D';
				n_residue_B += t_item.op() != 'I';
			}
		}
		r_pairing.chain_alignments.push_back(t_alignment);
	}
	// A residue collects its atoms wherever they stand in the file, so the pairs may come out of
	// order. Sorting by A's index gives the order that pairing by identity yields as well.
	std::sort(pairs.begin(), pairs.end());
	for (const auto &[i, j] : pairs)
	{
		r_pairing.index_A.push_back(i);
		r_pairing.index_B.push_back(j);
	}
}

} // namespace

// B is named before A, and the residue totals follow that order: "90 of 100 and 95" means 90
// aligned pairs, 100 residues in B's chain and 95 in A's.
std::string s_ChainAlignmentText(const ChainAlignment &r_t_alignment, const PointInput &r_A,
                                 const PointInput &r_B)
{
	char p_s_identity[32];
	std::snprintf(p_s_identity, sizeof(p_s_identity), "%.1f", r_t_alignment.f_Identity());
	return "chain " + r_t_alignment.s_chain_B + " of " + r_B.s_name + " aligned with chain " +
	       r_t_alignment.s_chain_A + " of " + r_A.s_name + ": " +
	       std::to_string(r_t_alignment.n_aligned) + " of " +
	       std::to_string(r_t_alignment.n_residue_B) + " and " +
	       std::to_string(r_t_alignment.n_residue_A) + " residues aligned, " +
	       std::to_string(r_t_alignment.n_identical) + " identical (" + p_s_identity + " %)";
}

// "X:A,Y:B" maps B's chains X and Y onto A's chains A and B. Neither side may repeat a name, so
// the map is one to one and the lookups in both directions have a single answer. An empty text or
// a trailing comma leaves a part without a colon and throws.
std::vector<ChainPair> t_ParseChainMap(const std::string &s_chains)
{
	std::vector<ChainPair> chain_map;
	std::set<std::string> froms, tos;
	for (size_t n_begin = 0;;)
	{
		const size_t n_comma = s_chains.find(',', n_begin);
		// For the last part n_comma is npos; the difference is then still larger than what is
		// left, and substr stops at the end of the text.
		const std::string s_part = s_chains.substr(n_begin, n_comma - n_begin);
		const size_t n_colon = s_part.find(':');
		if (n_colon == std::string::npos || s_part.find(':', n_colon + 1) != std::string::npos)
			throw std::invalid_argument("a chain map is FROM:TO[,FROM:TO...], not \"" + s_chains +
			                            "\"");
		const ChainPair t_pair{s_part.substr(0, n_colon), s_part.substr(n_colon + 1)};
		if (!froms.insert(t_pair.s_from).second)
			throw std::invalid_argument("chain \"" + t_pair.s_from + "\" is mapped twice");
		if (!tos.insert(t_pair.s_to).second)
			throw std::invalid_argument("two chains are mapped onto chain \"" + t_pair.s_to + "\"");
		chain_map.push_back(t_pair);
		if (n_comma == std::string::npos)
			return chain_map;
		n_begin = n_comma + 1;
	}
}

// Pairs by order if either input has no atoms, otherwise by alignment or identity. Pairing by
// order leaves index_A and index_B empty and sets the count alone; the other two ways fill both
// lists in step, entry k of each forming pair k. The warnings are built afterwards from the
// finished lists, so they work alike for both ways.
Pairing t_Pair(const PointInput &r_A, const PointInput &r_B,
               const std::vector<ChainPair> &chain_map, PairBy t_by)
{
	Pairing t_pairing;
	if (r_A.atoms.empty() || r_B.atoms.empty())
	{
		// The number of pairs is taken from A alone, so both counts go through this check first.
		CheckPairCount(r_A.s_name, r_A.n_point_num, r_B.s_name, r_B.n_point_num);
		t_pairing.n_pair_num = r_A.n_point_num;
		const std::string s_point_list = r_A.atoms.empty() ? r_A.s_name : r_B.s_name;
		if (!chain_map.empty())
			t_pairing.warnings.push_back("the chain map is not used: " + s_point_list +
			                             " is no structure, so the points pair by order");
		if (t_by == PairBy::Sequence)
			t_pairing.warnings.push_back("no sequence to align: " + s_point_list +
			                             " is no structure, so the points pair by order");
		return t_pairing;
	}

	// B's chain name -> A's, for the mapped chains only.
	std::unordered_map<std::string, std::string> chain_of_B;
	std::set<std::string> chains_A, chains_B, mapped_A;
	for (const AtomId &r_atom : r_A.atoms)
		chains_A.insert(r_atom.s_chain);
	for (const AtomId &r_atom : r_B.atoms)
		chains_B.insert(r_atom.s_chain);
	// A mapped chain must occur among the atoms of its own input. A mistyped name thus ends in an
	// error that names the file, not in a chain quietly left out.
	for (const ChainPair &r_pair : chain_map)
	{
		if (!chains_B.count(r_pair.s_from))
			throw PointFileError(r_B.s_name, 0, 0,
			                     "no " + s_Named(r_pair.s_from) + " to pair with " +
			                         s_Named(r_pair.s_to) + " of " + r_A.s_name);
		if (!chains_A.count(r_pair.s_to))
			throw PointFileError(r_A.s_name, 0, 0,
			                     "no " + s_Named(r_pair.s_to) + " to pair with " +
			                         s_Named(r_pair.s_from) + " of " + r_B.s_name);
		chain_of_B[r_pair.s_from] = r_pair.s_to;
		mapped_A.insert(r_pair.s_to);
	}

	// The atoms of the chains that pair: all, or those of the mapped chains.
	std::vector<char> considered_A(r_A.atoms.size(), 1), considered_B(r_B.atoms.size(), 1);
	// Chains outside the map are neither paired nor reported as left without a partner.
	if (!chain_map.empty())
	{
		for (size_t i = 0; i < r_A.atoms.size(); ++i)
			considered_A[i] = mapped_A.count(r_A.atoms[i].s_chain) != 0;
		for (size_t i = 0; i < r_B.atoms.size(); ++i)
			considered_B[i] = chain_of_B.count(r_B.atoms[i].s_chain) != 0;
	}
	if (t_by == PairBy::Sequence)
		PairBySequence(r_A, r_B, chain_map, t_pairing);
	else
	{
		std::unordered_map<std::string, size_t> index_of_B;
		index_of_B.reserve(r_B.atoms.size());
		for (size_t i = 0; i < r_B.atoms.size(); ++i)
		{
			const AtomId &r_atom = r_B.atoms[i];
			// With the map X:A, B's atom X/57/CB is filed as A/57/CB, the key A's atom will ask
			// for. emplace keeps the first of several atoms with one identity; the later ones stay
			// unused and are counted as left out. The [] lookup adds no entry, since a considered
			// atom's chain is in the map.
			if (considered_B[i])
				index_of_B.emplace(
				    s_Key(chain_map.empty() ? r_atom.s_chain : chain_of_B[r_atom.s_chain], r_atom),
				    i);
		}
		for (size_t i = 0; i < r_A.atoms.size(); ++i)
		{
			const AtomId &r_atom = r_A.atoms[i];
			if (!considered_A[i])
				continue;
			const auto p_found = index_of_B.find(s_Key(r_atom.s_chain, r_atom));
			if (p_found == index_of_B.end())
				continue;
			t_pairing.index_A.push_back(i);
			t_pairing.index_B.push_back(p_found->second);
		}
	}
	t_pairing.n_pair_num = t_pairing.index_A.size();
	// No pair at all is an error and not an empty result, so a Pairing returned from here on holds
	// at least one pair.
	if (!t_pairing.n_pair_num)
		throw PointFileError(
		    r_B.s_name, 0, 0,
		    "no atom pairs with an atom of " + r_A.s_name +
		        (t_by == PairBy::Sequence
		             ? " (by sequence alignment of each pair of chains and atom name)"
		             : " (by chain, residue number, insertion code and atom name)"));

	std::vector<char> used_A(r_A.atoms.size(), 0), used_B(r_B.atoms.size(), 0);
	size_t n_renamed = 0, n_first_renamed = 0;
	for (size_t k = 0; k < t_pairing.n_pair_num; ++k)
	{
		used_A[t_pairing.index_A[k]] = used_B[t_pairing.index_B[k]] = 1;
		// The increment runs only when the names differ, and its old value is zero only the first
		// time, so one condition both counts the pairs and keeps the first.
		if (r_B.atoms[t_pairing.index_B[k]].s_residue_name !=
		        r_A.atoms[t_pairing.index_A[k]].s_residue_name &&
		    !n_renamed++)
			n_first_renamed = k;
	}
	if (n_renamed)
	{
		// Each side is shown with its own label, because a chain map or an alignment can pair
		// atoms of different chains and numbers.
		const AtomId &r_a = r_A.atoms[t_pairing.index_A[n_first_renamed]];
		const AtomId &r_b = r_B.atoms[t_pairing.index_B[n_first_renamed]];
		t_pairing.warnings.push_back(
		    "residue names differ in " + std::to_string(n_renamed) +
		    (n_renamed == 1 ? " pair" : " pairs") + " (the first: " + s_AtomLabel(r_a) + " is " +
		    r_a.s_residue_name + " in " + r_A.s_name + ", " + s_AtomLabel(r_b) + " is " +
		    r_b.s_residue_name + " in " + r_B.s_name + ")");
	}
	// The atoms left without a partner, of A then of B.
	for (const auto &[p_input, p_other, p_considered, p_used] :
	     {std::tuple{&r_A, &r_B, &considered_A, &used_A},
	      std::tuple{&r_B, &r_A, &considered_B, &used_B}})
	{
		size_t n_unpaired = 0, n_first_unpaired = 0;
		for (size_t i = 0; i < p_input->atoms.size(); ++i)
		{
			if ((*p_considered)[i] && !(*p_used)[i] && !n_unpaired++)
				n_first_unpaired = i;
		}
		if (n_unpaired)
			t_pairing.warnings.push_back(
			    s_Unpaired(n_unpaired, *p_input, *p_other, p_input->atoms[n_first_unpaired]));
	}
	return t_pairing;
}

// Copies the paired points of one frame of each input into two arrays where entry k of one belongs
// to entry k of the other. Both are resized to the pair count, so a caller can reuse them from
// frame to frame.
void GatherPairs(const PointInput &r_A, size_t n_frame_A, const PointInput &r_B, size_t n_frame_B,
                 const Pairing &r_t_pairing, std::vector<Vector3<double>> &r_points_A,
                 std::vector<Vector3<double>> &r_points_B)
{
	const Vector3<double> *p_A = r_A.p_Frame(n_frame_A), *p_B = r_B.p_Frame(n_frame_B);
	r_points_A.resize(r_t_pairing.n_pair_num);
	r_points_B.resize(r_t_pairing.n_pair_num);
	for (size_t k = 0; k < r_t_pairing.n_pair_num; ++k)
	{
		// The index is asked through n_A and n_B and not read from the lists, which are empty when
		// the points pair by order.
		r_points_A[k] = p_A[r_t_pairing.n_A(k)];
		r_points_B[k] = p_B[r_t_pairing.n_B(k)];
	}
}

} // namespace tarnwick
