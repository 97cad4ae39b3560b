// The rows the commands report, in the order of n_RowIndex (methods.h): every
// method of the table, then the double-precision reference. A row is its Method.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/methods.h"
#include "tarnwick/registration.h"

// "reference" or the method's number: the value of --method and of the JSON's "method".
std::string s_RowKey(tarnwick::Method t_row);
// Every row's key, and the row of a key (one of them).
std::vector<std::string> v_RowKeys();
tarnwick::Method t_RowOfKey(const std::string &s_key);

// "reference (double)" or the method's name as the key help gives it.
std::string s_RowName(tarnwick::Method t_row);
// "reference (double)" or "method 2 (Kabsch)".
std::string s_ColumnName(tarnwick::Method t_row);

// The estimate of a method on float lists as the commands run it: the
// window's t_Register for its methods, the others rigid.
tarnwick::Estimate t_MethodEstimate(tarnwick::Method t_method, const tarnwick::PointList &vertex_listA,
                          const tarnwick::PointList &vertex_listB);
