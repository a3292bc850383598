# nerb_program_to_start(TARGET OUT_VAR): the path by which another program starts TARGET's
# executable. Natively that is the executable itself. In a Linux cross build run under an
# emulator (CMAKE_CROSSCOMPILING_EMULATOR), a program the emulated suite or tests start by
# path would reach the kernel as a foreign executable, so it gets a launcher script beside it,
# bin/<name>.emulated, that execs the emulator on it: the child keeps the launcher's process
# id, group and descriptors. Windows cross builds need none: wine starts Windows programs.
function(nerb_program_to_start target out_var)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
    set(launcher "${CMAKE_BINARY_DIR}/bin/${target}.emulated")
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
    file(GENERATE OUTPUT "${launcher}"
         CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${out_var} "${launcher}" PARENT_SCOPE)
  else()
    set(${out_var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()
