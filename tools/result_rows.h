// The rows the commands report, in order: every method of the table, then the
// double-precision reference.
#pragma once

#include <string>

#include "tarnwick/methods.h"
#include "tarnwick/registration.h"

constexpr int n_reference = tarnwick::n_method_num;
constexpr int n_result_num = tarnwick::n_method_num + 1;

// "reference" or the method's number: the value of --method and of the JSON's "method".
std::string s_RowKey(int n_row);
// "reference (double)" or the method's name as the key help gives it.
std::string s_RowName(int n_row);
// "reference (double)" or "method 2 (Kabsch)".
std::string s_ColumnName(int n_row);

// The estimate of a method on float lists as the commands run it: the
// window's t_Register for its four methods, the double solve rounded to float
// for the fifth.
tarnwick::Estimate t_MethodEstimate(int n_method, const tarnwick::PointList &vertex_listA,
                                    const tarnwick::PointList &vertex_listB);
