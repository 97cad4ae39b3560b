// The table of the methods' facts.
#include "tarnwick/methods.h"

#include "feldspar/debug.h"

namespace tarnwick
{

const MethodFacts &r_t_MethodFacts(Method t_method)
{
	static const MethodFacts t_reference = {
	    Method::Reference, "reference (double)", "reference", "reference", true, true, false};
	static const MethodFacts p_facts[n_method_num] = {
	    {Method::Tamsel, "Tamsel's method", "Tamsel", "tamsel", false, false, true},
	    {Method::Morvas, "Morvas' method", "Morvas", "morvas", false, false, true},
	    {Method::Kabsch, "Kabsch's method", "Kabsch", "kabsch", true, true, true},
	    {Method::Coutsias, "Coutsias' method", "Coutsias", "coutsias", false, true, true},
	    {Method::Qcp, "quaternion characteristic polynomial", "QCP", "qcp", true, true, true}};
	if (t_method == Method::Reference)
		return t_reference;
	const int n_method = int(t_method);
	DEBUG_ASSERT(n_method >= 0 && n_method < n_method_num);
	return p_facts[n_method];
}

namespace
{

// As t_Register dispatches: any value but 0, 2 and 3 is method 1.
Method t_DispatchedMethod(int n_method)
{
	return (n_method == 0 || n_method == 2 || n_method == 3) ? Method(n_method) : Method::Morvas;
}

} // namespace

const char *p_s_MethodName(int n_method)
{
	return r_t_MethodFacts(t_DispatchedMethod(n_method)).p_s_name;
}

const char *p_s_MethodShortName(int n_method)
{
	return r_t_MethodFacts(t_DispatchedMethod(n_method)).p_s_short_name;
}

} // namespace tarnwick
