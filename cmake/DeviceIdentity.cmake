# The device identity list (device/DeviceIdentities.cmake) and the files made
# from it: the C++ header's table, the udev rule's lines and the AppStream
# entry's modalias lines. Everything here also runs in script mode (cmake -P),
# where the tests make the files from a list of their own.
#
# The list is three lists of one entry per row, in row order:
# QUORREL_IDENTITY_VENDORS, QUORREL_IDENTITY_PRODUCTS, QUORREL_IDENTITY_MODELS.

# A USB id (any number cmake's math() reads: 0x1209, 4617) as the four hex
# digits udev and AppStream use, lower and upper case. Anything that is not a
# 16-bit number stops the configuration.
function(quorrel_udev_hex value out_lower out_upper)
  if(NOT value MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "\"${value}\" is not a USB id (a number such as 0x1209)")
  endif()
  math(EXPR number "${value}")
  if(number GREATER 65535)
    message(FATAL_ERROR "${value} is not a USB id: it does not fit in 16 bits")
  endif()
  math(EXPR number "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${number}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  while(length LESS 4)
    string(PREPEND digits "0")
    string(LENGTH "${digits}" length)
  endwhile()
  string(TOLOWER "${digits}" lower)
  string(TOUPPER "${digits}" upper)
  set(${out_lower} "${lower}" PARENT_SCOPE)
  set(${out_upper} "${upper}" PARENT_SCOPE)
endfunction()

# One row of the list. The model name becomes a C++ string literal and part
# of the simulators' product string, so it holds no quote, backslash or ';'.
function(quorrel_device_identity vendor product model)
  quorrel_udev_hex("${vendor}" unused unused)
  quorrel_udev_hex("${product}" unused unused)
  if(model STREQUAL "" OR model MATCHES "[\"\\;]")
    message(FATAL_ERROR "device identity ${vendor} ${product}: the model name \"${model}\" "
                        "is empty or holds a quote, a backslash or a ';'")
  endif()
  foreach(column IN ITEMS VENDORS PRODUCTS MODELS)
    set(list_${column} ${QUORREL_IDENTITY_${column}})
  endforeach()
  list(APPEND list_VENDORS "${vendor}")
  list(APPEND list_PRODUCTS "${product}")
  list(APPEND list_MODELS "${model}")
  foreach(column IN ITEMS VENDORS PRODUCTS MODELS)
    set(QUORREL_IDENTITY_${column} "${list_${column}}" PARENT_SCOPE)
  endforeach()
endfunction()

# The real device's ids, given at configure time, take the first row's place;
# an empty value leaves the row's own.
function(quorrel_set_first_identity vendor product)
  if(NOT QUORREL_IDENTITY_VENDORS)
    message(FATAL_ERROR "the device identity list has no rows")
  endif()
  set(columns VENDORS PRODUCTS)
  set(values "${vendor}" "${product}")
  foreach(column value IN ZIP_LISTS columns values)
    if(NOT value STREQUAL "")
      quorrel_udev_hex("${value}" unused unused)
      set(rows ${QUORREL_IDENTITY_${column}})
      list(REMOVE_AT rows 0)
      list(INSERT rows 0 "${value}")
      set(QUORREL_IDENTITY_${column} "${rows}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The header: @QUORREL_IDENTITY_ROWS@ becomes the rows of the C++ table.
function(quorrel_configure_identity_header template output)
  set(rows)
  foreach(vendor product model IN ZIP_LISTS QUORREL_IDENTITY_VENDORS QUORREL_IDENTITY_PRODUCTS
                                            QUORREL_IDENTITY_MODELS)
    quorrel_udev_hex("${vendor}" vendor_hex unused)
    quorrel_udev_hex("${product}" product_hex unused)
    list(APPEND rows "    {0x${vendor_hex}, 0x${product_hex}, \"${model}\"},")
  endforeach()
  list(JOIN rows "\n" QUORREL_IDENTITY_ROWS)
  configure_file("${template}" "${output}" @ONLY)
endfunction()

# The udev rule: @QUORREL_UDEV_USB_LINES@ becomes one line per row matching
# the USB device above the node, @QUORREL_UDEV_HID_LINES@ one per row
# matching the hid device's name (a device without a USB parent). Each line
# tags the node uaccess; with QUORREL_DEVICE_GROUP set it also gives the node
# to that group, read and write, for a service or users without a seat.
function(quorrel_configure_udev_rule template output)
  set(access [[TAG+="uaccess"]])
  if(NOT "${QUORREL_DEVICE_GROUP}" STREQUAL "")
    if(NOT "${QUORREL_DEVICE_GROUP}" MATCHES "^[a-z_][a-z0-9_-]*$")
      message(FATAL_ERROR "\"${QUORREL_DEVICE_GROUP}\" is not a group name (lower case letters, digits, _ and -)")
    endif()
    string(APPEND access ", GROUP=\"${QUORREL_DEVICE_GROUP}\", MODE=\"0660\"")
  endif()
  set(usb_lines)
  set(hid_lines)
  foreach(vendor product IN ZIP_LISTS QUORREL_IDENTITY_VENDORS QUORREL_IDENTITY_PRODUCTS)
    quorrel_udev_hex("${vendor}" vendor_lower vendor_upper)
    quorrel_udev_hex("${product}" product_lower product_upper)
    list(APPEND usb_lines
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${vendor_lower}\", ATTRS{idProduct}==\"${product_lower}\", ${access}")
    list(APPEND hid_lines
         "SUBSYSTEM==\"hidraw\", KERNELS==\"????:${vendor_upper}:${product_upper}.*\", ${access}")
  endforeach()
  list(JOIN usb_lines "\n" QUORREL_UDEV_USB_LINES)
  list(JOIN hid_lines "\n" QUORREL_UDEV_HID_LINES)
  configure_file("${template}" "${output}" @ONLY)
endfunction()

# The AppStream entry: @QUORREL_APPSTREAM_MODALIASES@ becomes one modalias
# line per row, the USB device by the ids the udev rule matches.
function(quorrel_configure_metainfo template output)
  set(lines)
  foreach(vendor product IN ZIP_LISTS QUORREL_IDENTITY_VENDORS QUORREL_IDENTITY_PRODUCTS)
    quorrel_udev_hex("${vendor}" unused vendor_upper)
    quorrel_udev_hex("${product}" unused product_upper)
    list(APPEND lines "    <modalias>usb:v${vendor_upper}p${product_upper}d*</modalias>")
  endforeach()
  list(JOIN lines "\n" QUORREL_APPSTREAM_MODALIASES)
  configure_file("${template}" "${output}" @ONLY)
endfunction()
