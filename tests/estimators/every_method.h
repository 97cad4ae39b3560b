// The "every method" lists of the estimator tests, read from the enumeration,
// so that a new method joins every such test by itself.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/methods.h"

// Every method of the table, in order.
inline std::vector<tarnwick::Method> v_EveryMethod()
{
	std::vector<tarnwick::Method> methods;
	for (int n_method = 0; n_method < tarnwick::n_method_num; ++n_method)
		methods.push_back(tarnwick::Method(n_method));
	return methods;
}

// Every method of the table, then the reference.
inline std::vector<tarnwick::Method> v_EveryRow()
{
	std::vector<tarnwick::Method> rows = v_EveryMethod();
	rows.push_back(tarnwick::Method::Reference);
	return rows;
}

// A test parameter's name: the method's short name ("Kabsch", "QCP").
inline std::string s_MethodParamName(tarnwick::Method t_method)
{
	return tarnwick::r_t_MethodFacts(t_method).p_s_short_name;
}
