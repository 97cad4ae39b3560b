# Flags shared by every target of the project, linked PRIVATE so that they
# never leak into a consumer's compile line.
add_library(tarnwick_options INTERFACE)
# No fused multiply-add: every product and sum is rounded to float on its own,
# on every processor, as the numerics are written.
target_compile_options(tarnwick_options INTERFACE -Wall -Wextra -ffp-contract=off)

if(TARNWICK_SANITIZE)
	target_compile_options(tarnwick_options INTERFACE
		-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
	target_link_options(tarnwick_options INTERFACE -fsanitize=address,undefined)
endif()

# Coverage for libFuzzer in every target; only the fuzz binaries link its main.
if(TARNWICK_FUZZ)
	target_compile_options(tarnwick_options INTERFACE
		-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
		-fno-sanitize-recover=undefined)
	target_link_options(tarnwick_options INTERFACE -fsanitize=address,undefined)
endif()
