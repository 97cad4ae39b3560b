// Pairing by order, or by atom identity through a map from B's atoms to their
// index, then one pass over A's atoms in order.
#include "tarnwick/point_pairing.h"

#include <set>
#include <stdexcept>
#include <unordered_map>

#include "formats.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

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
	       " left out (the first: " + s_AtomLabel(r_t_first) + ")";
}

} // namespace

std::vector<ChainPair> t_ParseChainMap(const std::string &s_chains)
{
	std::vector<ChainPair> chain_map;
	std::set<std::string> froms, tos;
	for (size_t n_begin = 0;;)
	{
		const size_t n_comma = s_chains.find(',', n_begin);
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

Pairing t_Pair(const PointInput &r_A, const PointInput &r_B,
               const std::vector<ChainPair> &chain_map)
{
	Pairing t_pairing;
	if (r_A.atoms.empty() || r_B.atoms.empty())
	{
		CheckPairCount(r_A.s_name, r_A.n_point_num, r_B.s_name, r_B.n_point_num);
		t_pairing.n_pair_num = r_A.n_point_num;
		if (!chain_map.empty())
			t_pairing.warnings.push_back(
			    "the chain map is not used: " + (r_A.atoms.empty() ? r_A.s_name : r_B.s_name) +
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

	std::unordered_map<std::string, size_t> index_of_B;
	index_of_B.reserve(r_B.atoms.size());
	std::vector<char> considered_B(r_B.atoms.size(), 0), used_B(r_B.atoms.size(), 0);
	for (size_t i = 0; i < r_B.atoms.size(); ++i)
	{
		const AtomId &r_atom = r_B.atoms[i];
		std::string s_chain = r_atom.s_chain;
		if (!chain_map.empty())
		{
			const auto p_to = chain_of_B.find(s_chain);
			if (p_to == chain_of_B.end())
				continue;
			s_chain = p_to->second;
		}
		index_of_B.emplace(s_Key(s_chain, r_atom), i);
		considered_B[i] = 1;
	}

	size_t n_unpaired_A = 0, n_renamed = 0, n_first_unpaired_A = 0, n_first_renamed = 0;
	for (size_t i = 0; i < r_A.atoms.size(); ++i)
	{
		const AtomId &r_atom = r_A.atoms[i];
		if (!chain_map.empty() && !mapped_A.count(r_atom.s_chain))
			continue;
		const auto p_found = index_of_B.find(s_Key(r_atom.s_chain, r_atom));
		if (p_found == index_of_B.end())
		{
			if (!n_unpaired_A++)
				n_first_unpaired_A = i;
			continue;
		}
		if (r_B.atoms[p_found->second].s_residue_name != r_atom.s_residue_name && !n_renamed++)
			n_first_renamed = t_pairing.index_A.size();
		t_pairing.index_A.push_back(i);
		t_pairing.index_B.push_back(p_found->second);
		used_B[p_found->second] = 1;
	}
	t_pairing.n_pair_num = t_pairing.index_A.size();
	if (!t_pairing.n_pair_num)
		throw PointFileError(r_B.s_name, 0, 0,
		                     "no atom pairs with an atom of " + r_A.s_name +
		                         " (by chain, residue number, insertion code and atom name)");

	if (n_renamed)
	{
		const AtomId &r_a = r_A.atoms[t_pairing.index_A[n_first_renamed]];
		const AtomId &r_b = r_B.atoms[t_pairing.index_B[n_first_renamed]];
		t_pairing.warnings.push_back(
		    "residue names differ in " + std::to_string(n_renamed) +
		    (n_renamed == 1 ? " pair" : " pairs") + " (the first: " + s_AtomLabel(r_a) + " is " +
		    r_a.s_residue_name + " in " + r_A.s_name + ", " + s_AtomLabel(r_b) + " is " +
		    r_b.s_residue_name + " in " + r_B.s_name + ")");
	}
	if (n_unpaired_A)
		t_pairing.warnings.push_back(
		    s_Unpaired(n_unpaired_A, r_A, r_B, r_A.atoms[n_first_unpaired_A]));
	size_t n_unpaired_B = 0, n_first_unpaired_B = 0;
	for (size_t i = 0; i < r_B.atoms.size(); ++i)
	{
		if (considered_B[i] && !used_B[i] && !n_unpaired_B++)
			n_first_unpaired_B = i;
	}
	if (n_unpaired_B)
		t_pairing.warnings.push_back(
		    s_Unpaired(n_unpaired_B, r_B, r_A, r_B.atoms[n_first_unpaired_B]));
	return t_pairing;
}

void GatherPairs(const PointInput &r_A, size_t n_frame_A, const PointInput &r_B, size_t n_frame_B,
                 const Pairing &r_t_pairing, std::vector<Vector3<double>> &r_points_A,
                 std::vector<Vector3<double>> &r_points_B)
{
	const Vector3<double> *p_A = r_A.p_Frame(n_frame_A), *p_B = r_B.p_Frame(n_frame_B);
	r_points_A.resize(r_t_pairing.n_pair_num);
	r_points_B.resize(r_t_pairing.n_pair_num);
	for (size_t k = 0; k < r_t_pairing.n_pair_num; ++k)
	{
		r_points_A[k] = p_A[r_t_pairing.n_A(k)];
		r_points_B[k] = p_B[r_t_pairing.n_B(k)];
	}
}

} // namespace tarnwick
