# The power supply's models, by the USB ids the program looks for: one row
# each, vendor id, product id, model name. Discovery takes a device of any row
# (with the manufacturer string, QUORREL_MANUFACTURER), and the udev rule and
# the AppStream entry name every row. The first row is the one the simulators
# present, and the one -DQUORREL_VENDOR_ID / -DQUORREL_PRODUCT_ID set.
# A new product id is a new row here and nothing else (ARCHITECTURE.md,
# "Adding a product id").
quorrel_device_identity(0x1209 0x0001 "Quorrel power supply")
