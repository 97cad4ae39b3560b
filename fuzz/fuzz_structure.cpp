// Fuzz target of the structure path: the first byte chooses PDB or mmCIF and
// whether only C-alpha atoms are taken, the rest is the file. Besides the
// round trip (PDB writes three decimals, so the numbers may move by half a
// thousandth), a structure paired with itself pairs every atom.
#include <cstdint>

#include "input_oracle.h"
#include "tarnwick/point_pairing.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	if (n_size == 0)
		return 0;
	const bool b_pdb = !(p_data[0] & 1);
	ReadOptions t_options;
	t_options.b_ca = p_data[0] & 2;
	const std::unique_ptr<PointInput> p_input =
	    p_CheckRoundTrip(b_pdb ? "fuzz.pdb" : "fuzz.cif",
	                     std::string_view(reinterpret_cast<const char *>(p_data) + 1, n_size - 1),
	                     t_options, b_pdb ? 5e-4 * (1 + 1e-9) : 0, true);
	if (!p_input)
		return 0;
	const Pairing t_pairing = t_Pair(*p_input, *p_input);
	if (t_pairing.n_pair_num != p_input->n_point_num || !t_pairing.warnings.empty())
		std::abort();
	return 0;
}
