# The files made from the device identity list, from a two-row list of the
# test's own, with the build's own templates: each row gets its lines in the
# udev rule, the AppStream entry and the C++ table, in row order, and the
# configure-time ids replace the first row's. Bad rows stop the configuration.
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P DeviceIdentityFilesTest.cmake
include(${SOURCE_DIR}/cmake/DeviceIdentity.cmake)

# The file's lines that match regex are exactly the further arguments, in order.
function(expect_lines file regex)
  file(STRINGS ${file} lines REGEX "${regex}")
  if(NOT lines STREQUAL ARGN)
    list(JOIN lines "\n  " got)
    list(JOIN ARGN "\n  " wanted)
    message(FATAL_ERROR "${file}:\n  ${got}\nexpected:\n  ${wanted}")
  endif()
endfunction()

quorrel_device_identity(0x1209 0x0001 "Quorrel power supply")
quorrel_device_identity(5824 0x5dF "Quorrel power supply, second model")
set(PROJECT_VERSION 1.2.3)
quorrel_configure_udev_rule(${SOURCE_DIR}/device/hid/linux/70-quorrel.rules.in ${WORK_DIR}/70-quorrel.rules)
quorrel_configure_metainfo(${SOURCE_DIR}/ui/desktop/org.quorrel.Quorrel.metainfo.xml.in ${WORK_DIR}/metainfo.xml)
quorrel_configure_identity_header(${SOURCE_DIR}/device/DeviceIdentity.h.in ${WORK_DIR}/DeviceIdentity.h)

# The rule keeps its order: the USB lines, then the hid name lines.
expect_lines(${WORK_DIR}/70-quorrel.rules "^SUBSYSTEM"
  [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="0001", TAG+="uaccess"]]
  [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="16c0", ATTRS{idProduct}=="05df", TAG+="uaccess"]]
  [[SUBSYSTEM=="hidraw", KERNELS=="????:1209:0001.*", TAG+="uaccess"]]
  [[SUBSYSTEM=="hidraw", KERNELS=="????:16C0:05DF.*", TAG+="uaccess"]])
expect_lines(${WORK_DIR}/metainfo.xml "modalias>"
  "    <modalias>usb:v1209p0001d*</modalias>"
  "    <modalias>usb:v16C0p05DFd*</modalias>")
expect_lines(${WORK_DIR}/DeviceIdentity.h "^    {0x"
  [[    {0x1209, 0x0001, "Quorrel power supply"},]]
  [[    {0x16c0, 0x05df, "Quorrel power supply, second model"},]])

# -DQUORREL_VENDOR_ID / -DQUORREL_PRODUCT_ID: each replaces the first row's
# id when given, and nothing else.
quorrel_set_first_identity("" 0x0002)
quorrel_set_first_identity(0xABCD "")
quorrel_configure_udev_rule(${SOURCE_DIR}/device/hid/linux/70-quorrel.rules.in ${WORK_DIR}/70-quorrel.rules)
expect_lines(${WORK_DIR}/70-quorrel.rules "idVendor"
  [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="0002", TAG+="uaccess"]]
  [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="16c0", ATTRS{idProduct}=="05df", TAG+="uaccess"]])

# With a device group, every line also gives the node to it; a name that is
# no group name stops the configuration.
set(QUORREL_DEVICE_GROUP quorrel)
quorrel_configure_udev_rule(${SOURCE_DIR}/device/hid/linux/70-quorrel.rules.in ${WORK_DIR}/70-quorrel.rules)
expect_lines(${WORK_DIR}/70-quorrel.rules "^SUBSYSTEM"
  [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="0002", TAG+="uaccess", GROUP="quorrel", MODE="0660"]]
  [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="16c0", ATTRS{idProduct}=="05df", TAG+="uaccess", GROUP="quorrel", MODE="0660"]]
  [[SUBSYSTEM=="hidraw", KERNELS=="????:ABCD:0002.*", TAG+="uaccess", GROUP="quorrel", MODE="0660"]]
  [[SUBSYSTEM=="hidraw", KERNELS=="????:16C0:05DF.*", TAG+="uaccess", GROUP="quorrel", MODE="0660"]])
unset(QUORREL_DEVICE_GROUP)
file(WRITE ${WORK_DIR}/bad-group.cmake
     "include(${SOURCE_DIR}/cmake/DeviceIdentity.cmake)\nquorrel_device_identity(0x1209 0x0001 x)\n"
     "set(QUORREL_DEVICE_GROUP [[plug\"dev]])\n"
     "quorrel_configure_udev_rule(${SOURCE_DIR}/device/hid/linux/70-quorrel.rules.in ${WORK_DIR}/bad.rules)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/bad-group.cmake RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the group name plug\"dev was taken")
endif()

# Rows that would make a wrong id or a broken header.
set(bad_rows
  [[0x10000 0x0001 "too wide"]]
  [[-1 0x0001 "negative"]]
  [[0x1209 12ab "not a number"]]
  [[0x1209 0x0001 "a \"quoted\" name"]]
  [[0x1209 0x0001 ""]])
foreach(row IN LISTS bad_rows)
  file(WRITE ${WORK_DIR}/bad-row.cmake
       "include(${SOURCE_DIR}/cmake/DeviceIdentity.cmake)\nquorrel_device_identity(${row})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/bad-row.cmake RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "the row ${row} was taken")
  endif()
endforeach()
