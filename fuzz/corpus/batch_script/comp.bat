"/opt/orvanta/ARM_GCC/BIN/arm-none-eabi-gcc.exe" -mcpu=cortex-m4 -mthumb -Os -c app1.c orvanta_lib.c  2> "comp.err"
echo %ERRORLEVEL% > result.txt
del "/home/u/prj/gtmp/dmy_result.txt"
