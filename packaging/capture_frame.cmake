# One frame from loader-capture as a PNG: runs it with --png and no keys until
# the given time, when --until stops it (exit status 3, the status wanted here).
# cmake -DCAPTURE=... -DPROGRAM=EFHC -DSEED=1 -DUNTIL=600 -DOUTPUT=frame.png -P capture_frame.cmake
# EMULATOR, for a cross build: the command that runs the built program, its words separated by commas.
string(REPLACE "," ";" emulator "${EMULATOR}")
execute_process(
  COMMAND ${emulator} ${CAPTURE} ${PROGRAM} --seed ${SEED} --keys= --until ${UNTIL} --png ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 3)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "loader-capture ${PROGRAM} did not stop at --until ${UNTIL}: status ${status}")
endif()
