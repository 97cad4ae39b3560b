// The motion each frame of an input is written with: one for every frame,
// one per frame with the frames past the list left where they are, or one a
// caller gives as each frame comes. Private
// to the library's writers.
#pragma once

#include <cstddef>
#include <functional>

#include "tarnwick/motion.h"

namespace tarnwick
{

class CFrameMotions
{
public:
	// r_t_motion for every frame, whatever its number; held by reference.
	explicit CFrameMotions(const Motion &r_t_motion) : m_p_motion(&r_t_motion), m_n_num(0) {}
	// p_motion[f] for frame f < n_num, none for the others; held by pointer.
	CFrameMotions(const Motion *p_motion, size_t n_num) : m_p_motion(p_motion), m_n_num(n_num) {}
	// r_motion_of(f) for frame f, asked in frame order; held by reference.
	explicit CFrameMotions(const std::function<const Motion &(size_t)> &r_motion_of)
	    : m_p_motion(nullptr), m_n_num(0), m_p_motion_of(&r_motion_of)
	{
	}

	const Motion &r_Of(size_t n_frame) const
	{
		if (m_p_motion_of)
			return (*m_p_motion_of)(n_frame);
		if (m_n_num == 0)
			return *m_p_motion;
		return (n_frame < m_n_num) ? m_p_motion[n_frame] : m_t_unmoved;
	}

private:
	const Motion *m_p_motion;
	size_t m_n_num; // 0: one motion for all
	const std::function<const Motion &(size_t)> *m_p_motion_of = nullptr;
	Motion m_t_unmoved{Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 1};
};

} // namespace tarnwick
