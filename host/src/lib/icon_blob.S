  .section .rodata
  .global zavo_icon_png
  .global zavo_icon_png_end
  .type zavo_icon_png, @object
  .balign 16
zavo_icon_png:
  .incbin ZAVO_ICON_PATH
zavo_icon_png_end:
  .byte 0
  .section .note.GNU-stack,"",@progbits
