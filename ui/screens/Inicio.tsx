// The start screen at "/": greets the user by the local hour.
import { Pantalla } from '../components/Pantalla';
import { useFielStore } from '../stores/fielStore';

export function saludo(hora: number): string {
  if (hora < 12) return 'Buenos días';
  if (hora < 19) return 'Buenas tardes';
  return 'Buenas noches';
}

export function Inicio() {
  const fielInfo = useFielStore((s) => s.fielInfo);
  const nombre = fielInfo ? `, ${fielInfo.nombre.split(' ')[0]}` : '';
  return <Pantalla titulo={saludo(new Date().getHours()) + nombre} />;
}
