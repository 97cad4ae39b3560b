// The "every method" lists of the estimator tests, read from the enumeration,
// so that a new method joins every such test by itself.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/methods.h"

// Every method of the table, in order.
inline std::vector<Method> v_EveryMethod()
{
	std::vector<Method> methods;
	for (int n_method = 0; n_method < n_method_num; ++n_method)
		methods.push_back(Method(n_method));
	return methods;
}

// Every method of the table, then the reference.
inline std::vector<Method> v_EveryRow()
{
	std::vector<Method> rows = v_EveryMethod();
	rows.push_back(Method::Reference);
	return rows;
}

// A test parameter's name: the method's short name ("Kabsch", "QCP").
inline std::string s_MethodParamName(Method t_method)
{
	return r_t_MethodFacts(t_method).p_s_short_name;
}
