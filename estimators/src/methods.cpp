// The table of the methods' facts, and the rules read from it.
#include "tarnwick/methods.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "feldspar/debug.h"
#include "method_estimators.h"
#include "tarnwick/reference.h"

namespace tarnwick
{

namespace
{

// clang-format off
constexpr MethodFacts p_method_facts[] = {
//   method            estimate function           batch form              scale  weights float
    {Method::Tamsel,   t_MethodEstimate_Tamsel,    BatchForm::None,        false, false,  true,
     "Tamsel's method", "Tamsel", "tamsel", "#9400d3", "pt 1"},
    {Method::Morvas,   t_MethodEstimate_Morvas,    BatchForm::None,        false, false,  true,
     "Morvas' method", "Morvas", "morvas", "#009e73", "pt 2"},
    {Method::Kabsch,   t_MethodEstimate_Kabsch,    BatchForm::Svd,         true,  true,   true,
     "Kabsch's method", "Kabsch", "kabsch", "#0072b2", "pt 6"},
    {Method::Coutsias, t_MethodEstimate_Coutsias,  BatchForm::Eigensolver, false, true,   true,
     "Coutsias' method", "Coutsias", "coutsias", "#e69f00", "pt 4"},
    {Method::Qcp,      t_MethodEstimate_Qcp,       BatchForm::Polynomial,  true,  true,   true,
     "quaternion characteristic polynomial", "QCP", "qcp", "#d55e00", "pt 8"},
};
// Kept apart from the table, so the loops over method numbers never meet it; r_t_MethodFacts hands
// it out by its own test.
constexpr MethodFacts t_reference_facts =
    {Method::Reference, t_MethodEstimate_Reference, BatchForm::None,       true,  true,   false,
     "reference (double)", "reference", "reference", "#000000", "dt 2 pt 7 ps 0.5"};
// clang-format on

constexpr bool b_InEnumerationOrder()
{
	for (int n_method = 0; n_method < n_method_num; ++n_method)
		if (p_method_facts[n_method].t_method != Method(n_method))
			return false;
	return true;
}

static_assert(std::size(p_method_facts) == size_t(n_method_num),
              "every method of the enumeration has one line in the table");
// r_t_MethodFacts indexes the table by the enumerator's value, so two swapped lines would give one
// method the other's facts and estimate function. The check stops that at compile time.
static_assert(b_InEnumerationOrder(), "the table's lines follow the enumeration");

} // namespace

// False for Method::Reference, although r_t_MethodFacts accepts it.
bool b_TableMethod(Method t_method)
{
	return int(t_method) >= 0 && int(t_method) < n_method_num;
}

const MethodFacts &r_t_MethodFacts(Method t_method)
{
	// Tested before the indexing below, because the reference has no line in the table.
	if (t_method == Method::Reference)
		return t_reference_facts;
	DEBUG_ASSERT(b_TableMethod(t_method));
	return p_method_facts[int(t_method)];
}

bool b_HasBatchForm(Method t_method)
{
	// The range test comes first, so a number outside the table gives false and never reaches the
	// indexing.
	return b_TableMethod(t_method) && r_t_MethodFacts(t_method).t_batch != BatchForm::None;
}

std::vector<int> v_BatchMethodNumbers()
{
	std::vector<int> numbers;
	for (int n_method = 0; n_method < n_method_num; ++n_method)
		if (b_HasBatchForm(Method(n_method)))
			numbers.push_back(n_method);
	return numbers;
}

// The numbers in ascending order, with the given word instead of a comma before the last. The
// table gives batch forms to 2, 3 and 4, so "or" yields "2, 3 or 4".
std::string s_BatchMethodList(const char *p_s_last_joint)
{
	const std::vector<int> numbers = v_BatchMethodNumbers();
	std::string s_list;
	for (size_t i = 0; i < numbers.size(); ++i)
	{
		if (i > 0)
			s_list += (i + 1 == numbers.size()) ? std::string(" ") + p_s_last_joint + " " : ", ";
		s_list += std::to_string(numbers[i]);
	}
	return s_list;
}

// Only 0, 2 and 3 are taken as they are. Any other number, 4 and negative ones included, becomes
// Morvas, so the result always has a line in the table.
Method t_WindowMethod(int n_method)
{
	return (n_method == 0 || n_method == 2 || n_method == 3) ? Method(n_method) : Method::Morvas;
}

EstimateRequest t_WindowRequest(Method t_method, std::FILE *p_report)
{
	EstimateRequest t_request;
	// Scale is requested wherever the method can fit it: among the window's methods that is Kabsch
	// alone.
	t_request.b_with_scale = r_t_MethodFacts(t_method).b_fits_scale;
	t_request.p_report = p_report;
	return t_request;
}

// An empty string means that the method can honour the request. Scale is tested first, so Tamsel
// asked for both scale and weights reports only the scale.
std::string s_Unhonoured(Method t_method, bool b_with_scale, bool b_weighted)
{
	const MethodFacts &r_t_facts = r_t_MethodFacts(t_method);
	if (b_with_scale && !r_t_facts.b_fits_scale)
		return std::string(r_t_facts.p_s_name) + " fits no scale";
	if (b_weighted && !r_t_facts.b_takes_weights)
		return std::string(r_t_facts.p_s_name) + " takes no weights";
	return std::string();
}

// The number passes through t_WindowMethod, so 4 gives the name of Morvas, not of QCP.
const char *p_s_MethodName(int n_method)
{
	return r_t_MethodFacts(t_WindowMethod(n_method)).p_s_name;
}

const char *p_s_MethodShortName(int n_method)
{
	return r_t_MethodFacts(t_WindowMethod(n_method)).p_s_short_name;
}

MethodEstimate t_FromFloatEstimate(const Estimate &r_t_estimate)
{
	MethodEstimate t_result;
	t_result.t_estimate = r_t_estimate;
	const Motion t_float = t_MotionOf(r_t_estimate);
	// Float rounding leaves the matrix slightly off orthonormal, so its quaternion is normalised
	// and the matrix below rebuilt from it; the two then describe the same rotation. Scale and
	// translation are only carried over.
	t_result.t_rotation = t_NonNegativeW(Eigen::Quaterniond(t_float.t_rotation).normalized());
	t_result.t_motion.t_rotation = t_result.t_rotation.toRotationMatrix();
	t_result.t_motion.f_scale = t_float.f_scale;
	t_result.t_motion.v_translation = t_float.v_translation;
	t_result.b_rmsd = false;
	// NaN spreads through arithmetic, so a caller that overlooks b_rmsd does not get a plausible
	// number.
	t_result.f_rmsd = std::numeric_limits<double>::quiet_NaN();
	return t_result;
}

} // namespace tarnwick
