"/opt/orvanta/legacy_import" "/tmp/a b/x.prj"
echo %ERRORLEVEL% > "/tmp/imp/import.res"
if %ERRORLEVEL%==1 goto nok
del "/tmp/imp/dmy_import.res"
exit /b 0
:nok
